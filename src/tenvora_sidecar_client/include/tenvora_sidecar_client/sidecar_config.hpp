#pragma once

#include <string>

namespace tenvora_sidecar_client {

// What the desktop shell hands on at start-up: the agent server's base URL and token, and the
// metadata the desktop shows itself to a phone with.
struct SidecarConfig {
  std::string sidecar_url;
  std::string sidecar_token;
  std::string device_name;
  std::string platform;
  std::string app_version;
};

}  // namespace tenvora_sidecar_client
