#include "tenvora_remote/service/remote_service.hpp"

#include <boost/asio/thread_pool.hpp>

#include <framework/app.hpp>

#include "tenvora_remote/secrets/platform_secret_store.hpp"
#include "tenvora_remote/state/validation.hpp"

namespace tenvora_remote {

namespace {

constexpr const char* kWorkerLockUnavailable = "Remote worker lock is unavailable";

std::shared_ptr<SecretStore> secrets_of(const RemoteServiceOptions& options) {
  if (options.secrets) return options.secrets;
  return std::make_shared<PlatformSecretStore>();
}

// The core's links; a service built without the application's pool gets one of its own.
RemoteCoreLinks links_of(const RemoteServiceOptions& options) {
  static boost::asio::thread_pool own_pool(1);
  return {options.events, options.clock ? options.clock : fw::system_clock(),
          options.blocking ? options.blocking : own_pool.get_executor()};
}

tenvora::Result<std::shared_ptr<RelayHttp>> http_of(const RemoteServiceOptions& options) {
  if (options.http) return options.http;
  return make_relay_http(options.relay_origin, options.relay_timeout);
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

// What the worker table follows: one consistent reading of the state.
struct TransportView {
  std::uint64_t version = 0;
  bool enabled = false;
  std::vector<std::string> routes;  // in device order
};

}  // namespace

RemoteService::RemoteService(std::shared_ptr<RemoteCore> core, SpawnRouteWorker spawn,
                             std::optional<std::string> unavailable,
                             std::function<void()> after_view)
    : core_(std::move(core)),
      spawn_worker_(std::move(spawn)),
      unavailable_(std::move(unavailable)),
      after_transport_view_(std::move(after_view)) {}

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

  auto http = http_of(options);
  if (!http) return std::move(http).take_error();

  auto core = std::make_shared<RemoteCore>(
      std::move(store), std::move(secrets), std::move(identity.value()),
      RuntimeState{std::move(state), std::nullopt, {}, {}}, std::move(config),
      std::move(http.value()), options.relay_origin, links_of(options));
  return std::shared_ptr<RemoteService>(
      new RemoteService(std::move(core), std::move(options.spawn_worker), std::nullopt,
                        std::move(options.after_transport_view)));
}

std::shared_ptr<RemoteService> RemoteService::unavailable(const std::filesystem::path& path,
                                                          std::string error, SidecarConfig config,
                                                          RemoteServiceOptions options) {
  IdentityMaterial identity = IdentityMaterial::generate();
  PersistedRemoteState state = PersistedRemoteState::fresh(identity);
  auto http = http_of(options);
  auto core = std::make_shared<RemoteCore>(
      std::make_shared<FileRemoteStateStore>(path, options.file_steps), secrets_of(options),
      std::move(identity), RuntimeState{std::move(state), std::nullopt, {}, {}}, std::move(config),
      http ? std::move(http.value()) : nullptr, options.relay_origin, links_of(options));
  return std::shared_ptr<RemoteService>(
      new RemoteService(std::move(core), std::move(options.spawn_worker), std::move(error),
                        std::move(options.after_transport_view)));
}

RemoteService::~RemoteService() {
  auto table = workers_.lock();
  if (!table) return;
  for (auto& [route, slot] : (*table)->routes)
    if (slot.worker) slot.worker->stop();
  (*table)->routes.clear();
}

tenvora::Result<void> RemoteService::reconcile_transport(fw::App& app) {
  if (unavailable_) return tenvora::fail(*unavailable_);
  TransportView view;
  {
    auto state = core_->lock_state();
    if (!state) return tenvora::fail(kStateLockUnavailable);
    view.version = (*state)->version;
    view.enabled = (*state)->persisted.enabled;
    for (const auto& device : (*state)->persisted.devices) view.routes.push_back(device.route_id);
  }
  if (after_transport_view_) after_transport_view_();
  const std::set<std::string> wanted =
      view.enabled ? std::set<std::string>(view.routes.begin(), view.routes.end())
                   : std::set<std::string>();

  std::vector<std::unique_ptr<RouteWorkerHandle>> to_stop;
  std::vector<std::pair<std::string, fw::JoinHandle>> to_start;
  {
    auto table = workers_.lock();
    if (!table) return tenvora::fail(kWorkerLockUnavailable);
    WorkerTable& workers = **table;
    // Whoever applied a newer view has already done what this one would.
    if (view.version < workers.applied_version) return {};
    workers.applied_version = view.version;
    for (auto it = workers.routes.begin(); it != workers.routes.end();) {
      if (wanted.contains(it->first)) {
        it->second.stop_requested = false;
        ++it;
      } else if (!it->second.worker) {
        // Still being started: its starter stops it once it is there.
        it->second.stop_requested = true;
        ++it;
      } else {
        workers.stopping[it->first] = it->second.worker->ended();
        to_stop.push_back(std::move(it->second.worker));
        it = workers.routes.erase(it);
      }
    }
    for (const auto& route : view.routes) {
      if (!wanted.contains(route) || workers.routes.contains(route)) continue;
      // Reserved, so no other reconciliation starts a second worker for it meanwhile.
      workers.routes.emplace(route, WorkerTable::Slot{});
      fw::JoinHandle previous;
      if (auto before = workers.stopping.find(route); before != workers.stopping.end()) {
        previous = std::move(before->second);
        workers.stopping.erase(before);
      }
      to_start.emplace_back(route, std::move(previous));
    }
  }
  for (auto& worker : to_stop) worker->stop();
  for (auto& [route, previous] : to_start) {
    // Never while holding the table's lock.
    auto worker = spawn_worker_(core_, route, app, std::move(previous));
    std::unique_ptr<RouteWorkerHandle> unwanted;
    {
      auto table = workers_.lock();
      if (!table) {
        unwanted = std::move(worker);
      } else {
        // Only this starter removes a reserved slot.
        auto& slot = (*table)->routes.at(route);
        if (slot.stop_requested) {
          (*table)->stopping[route] = worker->ended();
          unwanted = std::move(worker);
          (*table)->routes.erase(route);
        } else {
          slot.worker = std::move(worker);
        }
      }
    }
    if (unwanted) unwanted->stop();
  }
  return {};
}

void RemoteService::stop_worker(const std::string& route_id) {
  std::unique_ptr<RouteWorkerHandle> worker;
  {
    auto table = workers_.lock();
    if (!table) return;
    auto it = (*table)->routes.find(route_id);
    if (it == (*table)->routes.end()) return;
    if (!it->second.worker) {
      it->second.stop_requested = true;
      return;
    }
    (*table)->stopping[route_id] = it->second.worker->ended();
    worker = std::move(it->second.worker);
    (*table)->routes.erase(it);
  }
  worker->stop();
}

std::size_t RemoteService::worker_count() {
  auto table = workers_.lock();
  return table ? (*table)->routes.size() : 0;
}

SnapshotResult RemoteService::snapshot() {
  if (unavailable_) return tenvora::fail(*unavailable_);
  const std::uint64_t now = core_->now_millis();
  auto state = core_->lock_state();
  if (!state) return tenvora::fail(kStateLockUnavailable);
  auto& pairing = (*state)->pairing;
  if (pairing && now >= pairing->expires_at_ms) pairing.reset();
  return core_->snapshot_of(**state);
}

boost::asio::awaitable<SnapshotResult> RemoteService::set_enabled(fw::App& app, bool enabled) {
  if (unavailable_) co_return tenvora::fail(*unavailable_);
  RemoteStateSnapshot snapshot;
  {
    auto writing = core_->begin_write();
    auto write = co_await std::move(writing);
    std::optional<PersistedRemoteState> planned;
    {
      auto state = core_->lock_state();
      if (!state) co_return tenvora::fail(kStateLockUnavailable);
      planned.emplace((*state)->persisted);
      planned->enabled = enabled;
    }
    auto saving = core_->save(*planned);
    auto saved = co_await std::move(saving);
    if (!saved) co_return std::move(saved).take_error();
    auto state = core_->lock_state();
    if (!state) co_return tenvora::fail(kStateLockUnavailable);
    // Rewritten and committed even when the value was already the same.
    (*state)->replace_persisted(std::move(*planned));
    if (!enabled) {
      (*state)->pairing.reset();
      (*state)->connected.clear();
      (*state)->busy.clear();
    }
    snapshot = core_->snapshot_of(**state);
  }
  if (auto reconciled = reconcile_transport(app); !reconciled)
    co_return std::move(reconciled).take_error();
  core_->publish(snapshot);
  co_return snapshot;
}

SnapshotResult RemoteService::copy_pairing_code(fw::App& app) {
  // A placeholder answers with its start-up error like every other remote command.
  if (unavailable_) return tenvora::fail(*unavailable_);
  SecretText payload;
  {
    const std::uint64_t now = core_->now_millis();
    auto state = core_->lock_state();
    if (!state) return tenvora::fail(kStateLockUnavailable);
    const auto& pairing = (*state)->pairing;
    if (!pairing) return tenvora::fail("No active Remote pairing code");
    if (now >= pairing->expires_at_ms) return tenvora::fail("Remote pairing code has expired");
    payload = SecretText(pairing->payload.str());
  }
  if (!app.write_clipboard(payload.str()))
    return tenvora::fail("Could not copy the Remote pairing code");
  return snapshot();
}

}  // namespace tenvora_remote
