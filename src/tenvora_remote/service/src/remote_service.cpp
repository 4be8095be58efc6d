#include "tenvora_remote/service/remote_service.hpp"

#include <framework/app.hpp>

#include "tenvora_remote/clock.hpp"
#include "tenvora_remote/secrets/platform_secret_store.hpp"
#include "tenvora_remote/state/validation.hpp"

namespace tenvora_remote {

namespace {

constexpr const char* kWorkerLockUnavailable = "Remote worker lock is unavailable";

std::shared_ptr<SecretStore> secrets_of(const RemoteServiceOptions& options) {
  if (options.secrets) return options.secrets;
  return std::make_shared<PlatformSecretStore>();
}

// The stored identity, or a new one that is stored first.
tenvora::Result<IdentityMaterial> load_or_make_identity(SecretStore& secrets) {
  auto stored = secrets.load_identity();
  if (!stored) return std::move(stored).take_error();
  if (stored->has_value()) return std::move(**stored);
  IdentityMaterial identity = IdentityMaterial::generate();
  if (auto saved = secrets.save_identity(identity); !saved) return std::move(saved).take_error();
  return identity;
}

}  // namespace

RemoteService::RemoteService(std::shared_ptr<RemoteCore> core, SpawnRouteWorker spawn,
                             std::optional<std::string> unavailable)
    : core_(std::move(core)),
      spawn_worker_(std::move(spawn)),
      unavailable_(std::move(unavailable)) {}

tenvora::Result<std::shared_ptr<RemoteService>> RemoteService::create(
    const std::filesystem::path& path, SidecarConfig config, RemoteServiceOptions options) {
  if (auto checked = check_local_metadata(config); !checked) return std::move(checked).take_error();
  auto store = std::make_shared<FileRemoteStateStore>(path, options.file_steps);
  auto secrets = secrets_of(options);

  auto identity = load_or_make_identity(*secrets);
  if (!identity) return std::move(identity).take_error();

  auto loaded = store->load();
  if (!loaded) return std::move(loaded).take_error();
  PersistedRemoteState state;
  if (loaded->has_value()) {
    state = std::move(**loaded);
    if (auto valid = validate_loaded_state(state, *identity, *secrets); !valid)
      return std::move(valid).take_error();
  } else {
    state = PersistedRemoteState::fresh(*identity);
    if (auto saved = store->save(state); !saved) return std::move(saved).take_error();
  }

  auto http = make_relay_http(options.relay_origin, options.relay_timeout);
  if (!http) return std::move(http).take_error();

  auto core = std::make_shared<RemoteCore>(
      std::move(store), std::move(secrets), std::move(identity.value()),
      RuntimeState{std::move(state), std::nullopt, {}, {}}, std::move(config),
      std::move(http.value()), options.relay_origin);
  return std::shared_ptr<RemoteService>(
      new RemoteService(std::move(core), std::move(options.spawn_worker), std::nullopt));
}

std::shared_ptr<RemoteService> RemoteService::unavailable(const std::filesystem::path& path,
                                                          std::string error, SidecarConfig config,
                                                          RemoteServiceOptions options) {
  IdentityMaterial identity = IdentityMaterial::generate();
  PersistedRemoteState state = PersistedRemoteState::fresh(identity);
  auto http = make_relay_http(options.relay_origin, options.relay_timeout);
  auto core = std::make_shared<RemoteCore>(
      std::make_shared<FileRemoteStateStore>(path, options.file_steps), secrets_of(options),
      std::move(identity), RuntimeState{std::move(state), std::nullopt, {}, {}}, std::move(config),
      http ? std::move(http.value()) : nullptr, options.relay_origin);
  return std::shared_ptr<RemoteService>(
      new RemoteService(std::move(core), std::move(options.spawn_worker), std::move(error)));
}

RemoteService::~RemoteService() {
  auto table = workers_.lock();
  if (!table) return;
  for (auto& [route, worker] : **table) worker->stop();
  (*table)->clear();
}

tenvora::Result<void> RemoteService::reconcile_transport(fw::App& app) {
  if (unavailable_) return tenvora::fail(*unavailable_);
  bool enabled = false;
  std::vector<std::string> paired_route_ids;
  {
    auto state = core_->lock_state();
    if (!state) return tenvora::fail(kStateLockUnavailable);
    enabled = (*state)->persisted.enabled;
    for (const auto& device : (*state)->persisted.devices)
      paired_route_ids.push_back(device.route_id);
  }
  auto table = workers_.lock();
  if (!table) return tenvora::fail(kWorkerLockUnavailable);
  WorkerTable& running = **table;
  if (!enabled) {
    for (auto& [route, worker] : running) worker->stop();
    running.clear();
    return {};
  }
  const std::set<std::string> paired(paired_route_ids.begin(), paired_route_ids.end());
  for (auto it = running.begin(); it != running.end();) {
    if (paired.contains(it->first)) {
      ++it;
      continue;
    }
    it->second->stop();
    it = running.erase(it);
  }
  for (const auto& route : paired_route_ids) {
    if (!running.contains(route)) running.emplace(route, spawn_worker_(core_, route, app));
  }
  return {};
}

void RemoteService::stop_worker(const std::string& route_id) {
  auto table = workers_.lock();
  if (!table) return;
  auto it = (*table)->find(route_id);
  if (it == (*table)->end()) return;
  auto worker = std::move(it->second);
  (*table)->erase(it);
  worker->stop();
}

std::size_t RemoteService::worker_count() {
  auto table = workers_.lock();
  return table ? (*table)->size() : 0;
}

SnapshotResult RemoteService::snapshot() {
  if (unavailable_) return tenvora::fail(*unavailable_);
  auto state = core_->lock_state();
  if (!state) return tenvora::fail(kStateLockUnavailable);
  auto& pairing = (*state)->pairing;
  if (pairing && now_millis() >= pairing->expires_at_ms) pairing.reset();
  return core_->snapshot_of(**state);
}

SnapshotResult RemoteService::set_enabled(fw::App& app, bool enabled) {
  if (unavailable_) return tenvora::fail(*unavailable_);
  RemoteStateSnapshot snapshot;
  {
    auto state = core_->lock_state();
    if (!state) return tenvora::fail(kStateLockUnavailable);
    PersistedRemoteState copy = (*state)->persisted;
    copy.enabled = enabled;
    if (auto saved = core_->state_store()->save(copy); !saved) return std::move(saved).take_error();
    (*state)->persisted = std::move(copy);
    if (!enabled) {
      (*state)->pairing.reset();
      (*state)->connected.clear();
      (*state)->busy.clear();
    }
    snapshot = core_->snapshot_of(**state);
  }
  if (auto reconciled = reconcile_transport(app); !reconciled)
    return std::move(reconciled).take_error();
  emit_snapshot(app, snapshot);
  return snapshot;
}

SnapshotResult RemoteService::copy_pairing_code(fw::App& app) {
  // A placeholder answers with its start-up error like every other remote command.
  if (unavailable_) return tenvora::fail(*unavailable_);
  SecretText payload;
  {
    auto state = core_->lock_state();
    if (!state) return tenvora::fail(kStateLockUnavailable);
    const auto& pairing = (*state)->pairing;
    if (!pairing) return tenvora::fail("No active Remote pairing code");
    if (now_millis() >= pairing->expires_at_ms)
      return tenvora::fail("Remote pairing code has expired");
    payload = SecretText(pairing->payload.str());
  }
  if (!app.write_clipboard(payload.str()))
    return tenvora::fail("Could not copy the Remote pairing code");
  return snapshot();
}

}  // namespace tenvora_remote
