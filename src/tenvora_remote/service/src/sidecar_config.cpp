/*
 * Accepts a config only if its device name, platform and app version all pass, and gives one
 * common error that does not say which failed.
 */
#include "tenvora_remote/service/sidecar_config.hpp"

#include "tenvora_remote/identifiers.hpp"
#include "tenvora_remote/state/validation.hpp"

namespace tenvora_remote {

tenvora::Result<void> check_local_metadata(const SidecarConfig& config) {
  if (!valid_device_name(config.device_name) ||
      (config.platform != "macos" && config.platform != "windows") ||
      !valid_app_version(config.app_version))
    return tenvora::fail("invalid local Remote device metadata");
  return {};
}

}  // namespace tenvora_remote
