/*
 * Thin wrappers around core calls of the route workers. The first two drop the core's result, so
 * callers go on whatever it reports; expire_route_history passes on whether the change was
 * committed.
 */
#include "tenvora_remote_transport/link/core_calls.hpp"

namespace tenvora_remote_transport::core_calls {

boost::asio::awaitable<void> set_connected(tenvora_remote::RemoteCore& core,
                                           const std::string& route_id, bool connected) {
  auto marking = core.set_connected(route_id, connected);
  (void)co_await std::move(marking);
}

boost::asio::awaitable<void> save_releases(tenvora_remote::RemoteCore& core) {
  // With nothing unsaved no save is started, so callers need not check first.
  if (!core.has_unsaved()) co_return;
  auto saving = core.save_unsaved();
  (void)co_await std::move(saving);
}

boost::asio::awaitable<bool> expire_route_history(tenvora_remote::RemoteCore& core,
                                                  const std::string& route_id) {
  auto expiring = core.expire_route_history(route_id);
  const bool committed = co_await std::move(expiring);
  co_return committed;
}

}  // namespace tenvora_remote_transport::core_calls
