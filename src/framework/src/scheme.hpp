#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "framework/assets.hpp"
#include "scheme_path.hpp"

namespace fw::detail {

// Serves the application's own scheme from the asset table.
void register_asset_scheme(WebKitWebContext* context, const std::string& scheme,
                           const AssetProvider* assets);

}  // namespace fw::detail
