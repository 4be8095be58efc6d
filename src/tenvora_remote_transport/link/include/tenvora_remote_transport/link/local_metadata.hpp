#pragma once

#include <string>
#include <string_view>

namespace tenvora_remote_transport {

// What the phone was last told about this desktop, kept per phone to queue it only on change.
std::string local_metadata_fingerprint(std::string_view device_name, std::string_view platform,
                                       std::string_view app_version);

}  // namespace tenvora_remote_transport
