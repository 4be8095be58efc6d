#include <cstdlib>

#include "desktop/update.hpp"

#include <framework/updater/manifest.hpp>

namespace tenvora_desktop {

namespace {

std::string test_override(const char* name, std::string fallback) {
#if TENVORA_TEST_BUILD
  if (const char* value = std::getenv(name); value && *value) return value;
#else
  (void)name;
#endif
  return fallback;
}

}  // namespace

fw::updater::UpdaterSettings updater_settings(const fw::App& app) {
  const auto& config = app.context().config;
  std::string endpoint = config.updater_endpoint;
  if (auto origin = test_override("TENVORA_TEST_UPDATE_ORIGIN", ""); !origin.empty())
    endpoint = origin + "/latest.json";
  return fw::updater::UpdaterSettings{
      .endpoint = std::move(endpoint),
      .pubkey = test_override("TENVORA_TEST_UPDATE_PUBKEY", config.updater_pubkey),
      .target = std::string(fw::updater::host_target()),
      .current_version = app.context().package.version.text(),
  };
}

}  // namespace tenvora_desktop
