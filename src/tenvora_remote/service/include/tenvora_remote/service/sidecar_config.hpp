#pragma once

#include "tenvora/result.hpp"
#include "tenvora_sidecar_client/sidecar_config.hpp"

namespace tenvora_remote {

using tenvora_sidecar_client::SidecarConfig;

// "invalid local Remote device metadata" unless the name, platform and version are fit to
// show to a phone.
tenvora::Result<void> check_local_metadata(const SidecarConfig& config);

}  // namespace tenvora_remote
