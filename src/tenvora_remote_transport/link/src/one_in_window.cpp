/*
 * Tells whether the remembered sequence still waits on a route; without a sequence the device is
 * not read, and an unavailable device counts as not waiting.
 */
#include "tenvora_remote_transport/link/one_in_window.hpp"

#include "tenvora_remote/service/remote_core.hpp"

namespace tenvora_remote_transport {

bool OneInWindow::waiting(tenvora_remote::RemoteCore& core, const std::string& route_id) const {
  if (!sequence_) return false;
  auto device = core.device(route_id);
  return device && waiting(*device);
}

}  // namespace tenvora_remote_transport
