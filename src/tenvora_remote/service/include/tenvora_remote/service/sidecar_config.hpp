#pragma once

#include <string>

#include "tenvora/result.hpp"

namespace tenvora_remote {

// What the desktop shell hands to the remote service at start-up.
struct SidecarConfig {
  std::string sidecar_url;
  std::string sidecar_token;
  std::string device_name;
  std::string platform;
  std::string app_version;
};

// "invalid local Remote device metadata" unless the name, platform and version are fit to
// show to a phone.
tenvora::Result<void> check_local_metadata(const SidecarConfig& config);

}  // namespace tenvora_remote
