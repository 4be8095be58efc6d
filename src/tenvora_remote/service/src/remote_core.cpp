#include "tenvora_remote/service/remote_core.hpp"

#include <algorithm>

#include "tenvora_remote/clock.hpp"

namespace tenvora_remote {

void remove_route(PersistedRemoteState& state, const std::string& route_id) {
  std::erase_if(state.devices, [&](const PersistedDevice& d) { return d.route_id == route_id; });
  std::erase_if(state.tasks, [&](const PersistedRemoteTask& t) { return t.route_id == route_id; });
}

RemoteCore::RemoteCore(std::shared_ptr<RemoteStateStore> state_store,
                       std::shared_ptr<SecretStore> secret_store, IdentityMaterial identity,
                       RuntimeState state, SidecarConfig config, std::shared_ptr<RelayHttp> http,
                       std::string relay_origin)
    : state_store_(std::move(state_store)),
      secret_store_(std::move(secret_store)),
      identity_(std::move(identity)),
      state_(std::move(state)),
      config_(std::move(config)),
      http_(std::move(http)),
      relay_origin_(std::move(relay_origin)) {}

tenvora::Result<PersistedDevice> RemoteCore::device(const std::string& route_id) {
  auto state = lock_state();
  if (!state) return tenvora::fail(kStateLockUnavailable);
  for (const auto& device : (*state)->persisted.devices) {
    if (device.route_id == route_id) return device;
  }
  return tenvora::fail(kDeviceUnavailable);
}

bool RemoteCore::is_connected(const std::string& route_id) {
  auto state = lock_state();
  return state && (*state)->connected.contains(route_id);
}

void RemoteCore::set_connected(const std::string& route_id, bool connected, fw::App& app) {
  auto state = lock_state();
  if (!state) return;
  RuntimeState& runtime = **state;
  if (connected) {
    runtime.connected.insert(route_id);
    for (auto& device : runtime.persisted.devices) {
      if (device.route_id != route_id) continue;
      device.last_seen_at_ms = now_millis();
      break;
    }
    // The stamp stays in memory even when this save fails; the next save carries it.
    (void)state_store_->save(runtime.persisted);
  } else {
    runtime.connected.erase(route_id);
    runtime.busy.erase(route_id);
  }
  emit_snapshot(app, snapshot_of(runtime));
}

void RemoteCore::set_busy(const std::string& route_id, bool busy, fw::App& app) {
  auto state = lock_state();
  if (!state) return;
  if (busy)
    (*state)->busy.insert(route_id);
  else
    (*state)->busy.erase(route_id);
  emit_snapshot(app, snapshot_of(**state));
}

void RemoteCore::expire_route_history(const std::string& route_id, fw::App& app) {
  auto state = lock_state();
  if (!state) return;
  PersistedRemoteState copy = (*state)->persisted;
  remove_route(copy, route_id);
  if (!state_store_->save(copy)) return;
  (*state)->persisted = std::move(copy);
  (*state)->connected.erase(route_id);
  (*state)->busy.erase(route_id);
  (void)secret_store_->delete_capability(route_id);
  emit_snapshot(app, snapshot_of(**state));
}

}  // namespace tenvora_remote
