#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw::net::detail {

// A token: letters, digits and the marks HTTP allows in a field name or a method.
bool valid_header_name(std::string_view name);
// No control character but TAB: a CR or LF would let a value start a header of its own.
bool valid_header_value(std::string_view value);
bool valid_headers(const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace fw::net::detail
