#pragma once

#include <string>

#include "framework/invoke.hpp"

namespace fw::detail {

// Answers the granted plugin commands the framework implements (event listen and unlisten);
// any other granted command is not found.
void answer_plugin_command(const std::string& name, const InvokeArgs& args, Reply& reply);

// Event names: letters, digits, "-", "/", ":" and "_", not empty.
bool valid_event_name(std::string_view name);

}  // namespace fw::detail
