/*
 * Reduces the device name, platform and app version to one labelled digest, so that a change can
 * be noticed by comparing two strings.
 */
#include "tenvora_remote_transport/link/local_metadata.hpp"

#include "tenvora_remote_transport/sidecar/digest_id.hpp"
#include "tenvora_remote_transport/sidecar/labels.hpp"

namespace tenvora_remote_transport {

std::string local_metadata_fingerprint(std::string_view device_name, std::string_view platform,
                                       std::string_view app_version) {
  return digest_id({LOCAL_METADATA_LABEL, device_name, platform, app_version});
}

}  // namespace tenvora_remote_transport
