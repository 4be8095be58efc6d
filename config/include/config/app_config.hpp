#pragma once

#include <framework/assets.hpp>
#include <framework/context.hpp>
#include <string_view>

namespace tenvora_config {

inline constexpr std::string_view kProductName = "Tenvora";
inline constexpr std::string_view kIdentifier = "org.kalvereth.tenvora";
inline constexpr std::string_view kDescription = "Tenvora AI Workspace desktop shell";
inline constexpr std::string_view kPackageName = "tenvora-desktop";
inline constexpr unsigned kVersionMajor = 0, kVersionMinor = 1, kVersionPatch = 15;
inline constexpr std::string_view kUrlScheme = "tenvora";
inline constexpr std::string_view kMainWindowLabel = "main";
// Base64 of the two-line minisign public key file (config/keys/update-signing.pub). Its secret
// half is held by whoever signs releases, never by this repository.
inline constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzc2OTcyODE5RDA2NkE4RgpSV1NQYWdhZGdYSnBONU"
    "hLd3hyb0JGUnRzVnBDWlhTQTdZK3ZwREw5NVU5ZzFVS2tLQms4Rm41Nwo=";

std::string updater_endpoint();

// The window grant: plugin commands the main window's own pages may call.
fw::Grant main_window_grant();

// Builds everything the application is made from; constants only, so it cannot fail.
fw::Context create_generated_context(fw::AssetTable assets);

}  // namespace tenvora_config
