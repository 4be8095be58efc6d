#include "tenvora_remote/service/remote_core.hpp"

#include "tenvora_remote/clock.hpp"

namespace tenvora_remote {

RemoteCore::RemoteCore(std::shared_ptr<RemoteStateStore> state_store,
                       std::shared_ptr<SecretStore> secret_store, IdentityMaterial identity,
                       RuntimeState state, SidecarConfig config, std::shared_ptr<RelayClient> http,
                       std::string relay_origin, RemoteCoreLinks links)
    : StateKeeper(std::move(state_store), std::move(state), links.blocking),
      secret_store_(std::move(secret_store)),
      identity_(std::move(identity)),
      config_(std::move(config)),
      http_(std::move(http)),
      relay_origin_(std::move(relay_origin)),
      links_(std::move(links)) {
  if (!links_.clock) links_.clock = fw::system_clock();
}

std::uint64_t RemoteCore::now_millis() const {
  return millis_since_epoch(links_.clock->now());
}

void RemoteCore::publish(const RemoteStateSnapshot& snapshot) const {
  copied_code_.pairing_now(snapshot.pairing ? snapshot.pairing->pairing_id : std::string());
  if (links_.events) links_.events->state_changed(snapshot);
}

void RemoteCore::set_busy(const std::string& route_id, bool busy) {
  (void)with_state([&](HeldState& held) {
    if (busy)
      held.busy().insert(route_id);
    else
      held.busy().erase(route_id);
    publish(snapshot_of(held.state()));
  });
}

boost::asio::awaitable<bool> RemoteCore::set_connected(std::string route_id, bool connected) {
  // Memory alone, in its turn behind the changes before it, so a disconnection never overtakes
  // a connection still waiting. Only the page shows the stamp and nothing is decided by it, so
  // it need not be on disk before anything goes on: it rides on the next save, like a released
  // frame, or the worker's last one.
  StatePlan<void> plan{nullptr, [this, route_id, connected](HeldState& held) {
                         if (connected) {
                           held.connected().insert(route_id);
                           const std::uint64_t stamp = now_millis();
                           (void)held.change_unsaved(
                               route_id, [stamp](PersistedDevice& device) -> tenvora::Result<void> {
                                 device.last_seen_at_ms = stamp;
                                 return {};
                               });
                         } else {
                           held.clear_marks(route_id);
                           forget_route_keys(route_id);
                         }
                         publish(snapshot_of(held.state()));
                       }};
  auto updating = update_state(std::move(plan));
  auto updated = co_await std::move(updating);
  co_return updated.ok();
}

boost::asio::awaitable<bool> RemoteCore::expire_route_history(std::string route_id) {
  StatePlan<void> plan{[route_id](PersistedRemoteState& planned, const RuntimeState&) {
                         remove_route(planned, route_id);
                         return tenvora::Result<void>();
                       },
                       [this, route_id](HeldState& held) {
                         held.clear_marks(route_id);
                         forget_route_keys(route_id);
                         publish(snapshot_of(held.state()));
                       }};
  auto updating = update_state(std::move(plan));
  auto updated = co_await std::move(updating);
  if (!updated) co_return false;
  // After the change is saved: the file no longer names the route, so a keychain that waits on
  // a prompt holds no other change.
  auto deleting = keychain(
      [secrets = secret_store_, route_id] { return secrets->delete_capability(route_id); });
  (void)co_await std::move(deleting);
  co_return true;
}

}  // namespace tenvora_remote
