/*
 * Gathers the updater's settings from the app's configuration and package version, letting test
 * switches replace the endpoint and the public key independently.
 */
#include "desktop/update.hpp"

#include <framework/updater/manifest.hpp>
#include <tenvora/test_switch.hpp>

namespace tenvora_desktop {

fw::updater::UpdaterSettings updater_settings(const fw::App& app) {
  const auto& config = app.context().config;
  std::string endpoint = config.updater_endpoint;
  // The override replaces the whole endpoint, and should have no trailing slash because one is
  // added here.
  if (auto origin = tenvora::test_switch("TENVORA_TEST_UPDATE_ORIGIN"))
    endpoint = *origin + "/latest.json";
  return fw::updater::UpdaterSettings{
      .endpoint = std::move(endpoint),
      .pubkey = tenvora::test_switch("TENVORA_TEST_UPDATE_PUBKEY").value_or(config.updater_pubkey),
      .target = std::string(fw::updater::host_target()),
      .current_version = app.context().package.version.text(),
  };
}

}  // namespace tenvora_desktop
