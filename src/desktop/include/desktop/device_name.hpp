#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tenvora_desktop {

inline constexpr const char* kDefaultDeviceName = "Tenvora Desktop";

// The name a paired phone shows for this desktop: the system's computer name, else HOSTNAME,
// trimmed, without control characters, at most 128 bytes, never empty.
std::string device_name_from(std::optional<std::string> system_answer,
                             std::optional<std::string> hostname_env);

std::string remote_device_name();

}  // namespace tenvora_desktop
