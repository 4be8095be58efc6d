/*
 * Checks names and values byte by byte, so that a header list can be refused before it is written
 * into a request.
 */
#include "header_checks.hpp"

#include <algorithm>
#include <cctype>

namespace fw::net::detail {

bool valid_header_name(std::string_view name) {
  constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
  // all_of is true for an empty range, so an empty name needs its own test; an empty value is
  // accepted.
  return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kTokenMarks.find(c) != kTokenMarks.npos;
  });
}

bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would otherwise compare as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

bool valid_headers(const std::vector<std::pair<std::string, std::string>>& headers) {
  return std::all_of(headers.begin(), headers.end(), [](const auto& header) {
    return valid_header_name(header.first) && valid_header_value(header.second);
  });
}

}  // namespace fw::net::detail
