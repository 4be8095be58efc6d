#pragma once

#include <optional>
#include <string>

#include "framework/invoke.hpp"

namespace fw::detail {

struct PageCommand {
  std::string name;
  InvokeArgs args;
};

// Reads what the bridge posted. Nothing when the text is malformed or carries another page
// load's key (a message from an embedded frame).
std::optional<PageCommand> parse_page_message(const std::string& text, const std::string& key);

// True when the address is a page of the application's own scheme.
bool is_local_page(const std::string& uri, const std::string& scheme);

}  // namespace fw::detail
