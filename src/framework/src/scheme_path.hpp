#pragma once

#include <string>
#include <string_view>

namespace fw::detail {

// The asset key of an application-scheme address: no query, no fragment; the root is the page.
std::string asset_key_for_uri(std::string_view uri);

}  // namespace fw::detail
