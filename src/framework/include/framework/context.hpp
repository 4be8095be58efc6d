#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/assets.hpp"
#include "framework/authority.hpp"

namespace fw {

struct Version {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
  std::string text() const;  // major.minor.patch[-pre][+build]
};

struct PackageInfo {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppConfig {
  std::string product_name;
  std::string identifier;
  std::string url_scheme;  // the application-private scheme serving the assets
  std::string updater_endpoint;
  std::string updater_pubkey;
};

struct Icon {
  int width = 0, height = 0;
  std::span<const std::uint8_t> rgba;
};

// Everything the application is built from; immutable once made.
struct Context {
  AppConfig config;
  PackageInfo package;
  AssetProvider assets;
  CommandAuthority authority;
  Icon default_window_icon;
};

}  // namespace fw
