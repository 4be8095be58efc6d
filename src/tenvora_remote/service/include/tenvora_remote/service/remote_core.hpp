#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/relay_client/relay_http.hpp"
#include "tenvora_remote/secrets/secret_store.hpp"
#include "tenvora_remote/service/broken_lock.hpp"
#include "tenvora_remote/service/pairing_session.hpp"
#include "tenvora_remote/service/sidecar_config.hpp"
#include "tenvora_remote/service/snapshot.hpp"
#include "tenvora_remote/state/persisted_state.hpp"
#include "tenvora_remote/state/state_store.hpp"

namespace fw {
class App;
}

namespace tenvora_remote {

inline constexpr const char* kStateLockUnavailable = "Remote state lock is unavailable";
inline constexpr const char* kDeviceUnavailable = "Remote device is unavailable";

// All mutable remote state, under the core's one lock.
struct RuntimeState {
  PersistedRemoteState persisted;  // what the last successful save wrote
  std::optional<PairingSession> pairing;
  std::set<std::string> connected;
  std::set<std::string> busy;
};

// Removes every device and task record of a route from a state; the rest keep their order.
void remove_route(PersistedRemoteState& state, const std::string& route_id);

// The one place remote state lives while the application runs. Persistent changes are made on
// a copy, saved, and only then committed; events leave while the lock is held.
class RemoteCore {
 public:
  using StateLock = BreakableLock<RuntimeState>;

  RemoteCore(std::shared_ptr<RemoteStateStore> state_store,
             std::shared_ptr<SecretStore> secret_store, IdentityMaterial identity,
             RuntimeState state, SidecarConfig config, std::shared_ptr<RelayHttp> http,
             std::string relay_origin);

  const std::shared_ptr<RemoteStateStore>& state_store() const { return state_store_; }
  const std::shared_ptr<SecretStore>& secret_store() const { return secret_store_; }
  const IdentityMaterial& identity() const { return identity_; }
  const SidecarConfig& config() const { return config_; }
  const std::shared_ptr<RelayHttp>& http() const { return http_; }
  const std::string& relay_origin() const { return relay_origin_; }
  std::string relay_url() const { return relay_connect_url(relay_origin_); }

  // Nothing when the lock was left broken. Never held across an await.
  std::optional<StateLock::Guard> lock_state() { return state_.lock(); }

  tenvora::Result<PersistedDevice> device(const std::string& route_id);
  bool is_connected(const std::string& route_id);
  void set_connected(const std::string& route_id, bool connected, fw::App& app);
  void set_busy(const std::string& route_id, bool busy, fw::App& app);
  void expire_route_history(const std::string& route_id, fw::App& app);

  // Changes one device and the task list through a copy that is saved before it counts.
  template <typename T>
  tenvora::Result<T> update_device(
      const std::string& route_id,
      const std::function<tenvora::Result<T>(PersistedDevice&, std::vector<PersistedRemoteTask>&)>&
          change);

  // The snapshot of the state held under `guard`, built without looking at the clock.
  RemoteStateSnapshot snapshot_of(const RuntimeState& state) const {
    return snapshot_from(state, relay_url());
  }

 private:
  std::shared_ptr<RemoteStateStore> state_store_;
  std::shared_ptr<SecretStore> secret_store_;
  IdentityMaterial identity_;
  StateLock state_;
  SidecarConfig config_;
  std::shared_ptr<RelayHttp> http_;
  std::string relay_origin_;
};

template <typename T>
tenvora::Result<T> RemoteCore::update_device(
    const std::string& route_id,
    const std::function<tenvora::Result<T>(PersistedDevice&, std::vector<PersistedRemoteTask>&)>&
        change) {
  auto state = lock_state();
  if (!state) return tenvora::fail(kStateLockUnavailable);
  PersistedRemoteState copy = (*state)->persisted;
  auto it = std::find_if(copy.devices.begin(), copy.devices.end(),
                         [&](const PersistedDevice& d) { return d.route_id == route_id; });
  if (it == copy.devices.end()) return tenvora::fail(kDeviceUnavailable);
  const auto index = it - copy.devices.begin();
  PersistedDevice device = std::move(*it);
  copy.devices.erase(it);
  auto value = change(device, copy.tasks);
  if (!value) return value;
  copy.devices.insert(copy.devices.begin() + index, std::move(device));
  if (auto saved = state_store_->save(copy); !saved) return std::move(saved).take_error();
  (*state)->persisted = std::move(copy);
  return value;
}

}  // namespace tenvora_remote
