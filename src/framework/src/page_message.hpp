#pragma once

#include <optional>
#include <string>

#include "framework/invoke.hpp"

namespace fw::detail {

struct PageCommand {
  std::string name;
  InvokeArgs args;
};

// Reads what the bridge posted. Nothing when the text is malformed or carries another document's
// key (a message from an embedded frame, or from a document already replaced), or when no
// document holds a key.
std::optional<PageCommand> parse_page_message(const std::string& text, const std::string& key);

}  // namespace fw::detail
