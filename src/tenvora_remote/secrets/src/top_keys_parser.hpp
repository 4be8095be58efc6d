#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tenvora_remote::detail {

// A parsed JSON text with the member names of its top object as written, repeats included.
struct ParsedWithKeys {
  boost::json::value value;
  std::vector<std::string> top_keys;
};

// Whitespace may surround the value; anything else after it fails.
std::optional<ParsedWithKeys> parse_with_top_keys(std::string_view text);

}  // namespace tenvora_remote::detail
