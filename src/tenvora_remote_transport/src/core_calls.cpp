/*
 * Wraps synchronous core calls as coroutines, so their work starts only when the result is
 * awaited.
 */
#include "core_calls.hpp"

namespace tenvora_remote_transport::core_calls {

boost::asio::awaitable<void> set_connected(tenvora_remote::RemoteCore& core, fw::App& app,
                                           const std::string& route_id, bool connected) {
  core.set_connected(route_id, connected, app);
  co_return;
}

boost::asio::awaitable<bool> expire_route_history(tenvora_remote::RemoteCore& core, fw::App& app,
                                                  const std::string& route_id) {
  core.expire_route_history(route_id, app);
  // Reads the device back after expiry: true means the core no longer returns one for this route.
  co_return !core.device(route_id).ok();
}

}  // namespace tenvora_remote_transport::core_calls
