/*
 * Gathers the header's constants into the single context the framework starts from. The caller
 * supplies only the asset table; the command authority is built from main_window_grant, and the
 * icon is a view of bytes linked in under two C symbols.
 */
#include <cstdint>
#include <span>

#include "config/app_config.hpp"

extern "C" const std::uint8_t tenvora_window_icon_rgba[];
extern "C" const std::uint8_t tenvora_window_icon_rgba_end[];

namespace tenvora_config {

std::string updater_endpoint() {
  // Adjacent literals are joined at compile time, so TENVORA_UPDATE_HOST must expand to a string
  // literal.
  return "https://" TENVORA_UPDATE_HOST "/latest.json";
}

namespace {

// Made where it is used: GCC 12 at -O2 took a named one moved into the context for a read of
// an unset string.
fw::PackageInfo package_info() {
  return {
      .name = std::string(kProductName),
      .version = {kVersionMajor, kVersionMinor, kVersionPatch, {}, {}},
      .authors = "",
      .description = std::string(kDescription),
      .package_name = std::string(kPackageName),
  };
}

}  // namespace

fw::Context create_generated_context(fw::AssetTable assets) {
  fw::AppConfig config{
      .product_name = std::string(kProductName),
      .identifier = std::string(kIdentifier),
      .url_scheme = std::string(kUrlScheme),
      .updater_endpoint = updater_endpoint(),
      .updater_pubkey = std::string(kUpdaterPubkey),
  };
  // The length is the distance between the two symbols, so the end symbol must come straight after
  // the last icon byte.
  const std::span<const std::uint8_t> icon(
      tenvora_window_icon_rgba,
      static_cast<std::size_t>(tenvora_window_icon_rgba_end - tenvora_window_icon_rgba));
  return fw::Context{
      .config = std::move(config),
      .package = package_info(),
      .assets = fw::AssetProvider(assets),
      .authority = fw::CommandAuthority(main_window_grant()),
      .default_window_icon = {32, 32, icon},
  };
}

}  // namespace tenvora_config
