#pragma once

#include <string_view>

namespace tenvora_remote_transport {

// One line on standard error while TENVORA_REMOTE_TRACE is set (to anything, empty included);
// read at every call so it can be switched on a running process.
void remote_transport_trace(std::string_view message);

}  // namespace tenvora_remote_transport
