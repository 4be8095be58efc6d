/*
 * Sets up the Remote service and keeps its route workers in step with its state. A service can be
 * built running, failed or still starting; each has a core, and in the last two an error that
 * commands answer with. Commands read core and error together, change the state through the core,
 * and publish the snapshot. reconcile_transport then compares the switch and the device list with
 * the worker table, so it has to run after a change to either. It and stop_worker choose workers
 * under the table's lock but stop them after releasing it.
 */
#include "tenvora_remote/service/remote_service.hpp"

#include <boost/asio/thread_pool.hpp>

#include <framework/app.hpp>
#include <framework/async/spawn.hpp>

#include "service_parts.hpp"
#include "startup_load.hpp"
#include "tenvora_remote/secrets/platform_secret_store.hpp"

namespace tenvora_remote {

namespace {

constexpr const char* kWorkerLockUnavailable = "Remote worker lock is unavailable";

// What the worker table follows: one consistent reading of the state.
struct TransportView {
  // Compared with the table's applied_version, so a reading that was overtaken by a newer one
  // cannot undo it.
  std::uint64_t version = 0;
  bool enabled = false;
  std::vector<std::string> routes;  // in device order
};

// A core in memory only, for a placeholder: a new identity (never stored), a fresh state
// (never saved).
std::shared_ptr<RemoteCore> placeholder_core(const std::filesystem::path& path,
                                             std::shared_ptr<SecretStore> secrets,
                                             SidecarConfig config,
                                             const RemoteServiceOptions& options) {
  using namespace service_parts;
  IdentityMaterial identity = IdentityMaterial::generate();
  PersistedRemoteState state = PersistedRemoteState::fresh(identity);
  auto http = http_of(options);
  // The client may be null here. The commands return the placeholder's error before they reach for
  // it.
  return std::make_shared<RemoteCore>(
      std::make_shared<FileRemoteStateStore>(path, options.file_steps), std::move(secrets),
      std::move(identity), RuntimeState{std::move(state), std::nullopt, {}, {}}, std::move(config),
      http ? std::move(http.value()) : nullptr, options.relay_origin, links_of(options));
}

}  // namespace

namespace service_parts {

std::shared_ptr<SecretStore> secrets_of(const RemoteServiceOptions& options) {
  if (options.secrets) return options.secrets;
  return std::make_shared<PlatformSecretStore>();
}

RemoteCoreLinks links_of(const RemoteServiceOptions& options) {
  // One thread for all services that bring no executor of their own, so their blocking work runs
  // one piece after another.
  static boost::asio::thread_pool own_pool(1);
  RemoteCoreLinks links{options.events, options.clock ? options.clock : fw::system_clock(),
                        options.blocking ? options.blocking : own_pool.get_executor()};
  // Set only when given; otherwise the default of RemoteCoreLinks stands.
  if (options.keychain) links.keychain = options.keychain;
  links.keychain_limit = options.keychain_limit;
  return links;
}

tenvora::Result<std::shared_ptr<RelayClient>> http_of(const RemoteServiceOptions& options) {
  return make_relay_client(options.relay_origin, options.relay_timeout, options.http);
}

}  // namespace service_parts

RemoteService::RemoteService(std::shared_ptr<RemoteCore> core, SpawnRouteWorker spawn,
                             std::optional<tenvora::Error> unavailable,
                             std::function<void()> after_view, std::shared_ptr<Startup> startup)
    : running_(std::make_shared<Running>()),
      startup_(std::move(startup)),
      spawn_worker_(std::move(spawn)),
      after_transport_view_(std::move(after_view)) {
  running_->core = std::move(core);
  running_->error = std::move(unavailable);
}

// Both are copied under one lock, so the error belongs to the core it is returned with, and the
// copy keeps that core alive for the caller.
RemoteService::Current RemoteService::current() const {
  std::lock_guard lock(running_->mutex);
  return {running_->core, running_->error};
}

// Like current(), but a Busy error also leaves a note that someone was turned away during
// start-up. Code that only looks at the state uses current(), so that it does not count as a
// refused caller.
RemoteService::Current RemoteService::for_caller() const {
  std::lock_guard lock(running_->mutex);
  if (running_->error && running_->error->kind == tenvora::ErrorKind::Busy)
    running_->refused_while_starting = true;
  return {running_->core, running_->error};
}

std::optional<std::string> RemoteService::startup_error() const {
  auto error = current().error;
  if (!error) return std::nullopt;
  return error->message;
}

tenvora::Result<std::shared_ptr<RemoteService>> RemoteService::create(
    const std::filesystem::path& path, SidecarConfig config, RemoteServiceOptions options) {
  using namespace service_parts;
  if (auto checked = check_local_metadata(config); !checked) return std::move(checked).take_error();
  auto secrets = secrets_of(options);
  // Only borrows the secret store, which is moved into the core further down.
  auto loaded = load_remote(path, options.file_steps, *secrets);
  if (!loaded) return std::move(loaded).take_error();
  auto http = http_of(options);
  if (!http) return std::move(http).take_error();

  // Built after everything that can fail has succeeded, so an error from create leaves no service
  // behind. The runtime state starts with no pairing open.
  auto core = std::make_shared<RemoteCore>(
      std::move(loaded->store), std::move(secrets), std::move(loaded->identity),
      RuntimeState{std::move(loaded->state), std::nullopt, {}, {}}, std::move(config),
      std::move(http.value()), options.relay_origin, links_of(options));
  return std::shared_ptr<RemoteService>(
      new RemoteService(std::move(core), std::move(options.spawn_worker), std::nullopt,
                        std::move(options.after_transport_view)));
}

std::shared_ptr<RemoteService> RemoteService::unavailable(const std::filesystem::path& path,
                                                          std::string error, SidecarConfig config,
                                                          RemoteServiceOptions options) {
  // The options are only read here; their members are moved out in the return below.
  auto core =
      placeholder_core(path, service_parts::secrets_of(options), std::move(config), options);
  return std::shared_ptr<RemoteService>(
      new RemoteService(std::move(core), std::move(options.spawn_worker),
                        tenvora::fail(std::move(error)), std::move(options.after_transport_view)));
}

std::shared_ptr<RemoteService> RemoteService::starting(const std::filesystem::path& path,
                                                       SidecarConfig config,
                                                       RemoteServiceOptions options) {
  using namespace service_parts;
  // Bad metadata will not get better by loading, so the service is built as failed with that
  // reason instead of as starting.
  if (auto checked = check_local_metadata(config); !checked)
    return unavailable(path, checked.error(), std::move(config), std::move(options));
  // Written back into the options, so the placeholder and the start-up that receives them share
  // one store.
  options.secrets = secrets_of(options);
  auto startup = std::make_shared<Startup>();
  startup->path = path;
  // Copied, because the placeholder core takes the original by move below.
  startup->config = config;
  startup->links = links_of(options);
  // The whole result is kept, a failure included, so building the service does not fail over it.
  startup->http.emplace(http_of(options));
  auto [ended_tx, ended_rx] = fw::watch<std::uint64_t>(0);
  startup->ended_tx = std::move(ended_tx);
  startup->ended_rx = std::move(ended_rx);
  auto core = placeholder_core(path, options.secrets, std::move(config), options);
  // This and the next are copied out before the options are moved into the start-up.
  auto spawn = options.spawn_worker;
  auto after_view = options.after_transport_view;
  startup->options = std::move(options);
  // The Busy kind is what for_caller recognises as still starting.
  return std::shared_ptr<RemoteService>(new RemoteService(
      std::move(core), std::move(spawn), tenvora::fail(tenvora::ErrorKind::Busy, kRemoteStarting),
      std::move(after_view), std::move(startup)));
}

RemoteService::~RemoteService() {
  auto table = workers_.lock();
  if (!table) return;
  // A slot whose worker is still being started has nothing to stop yet, hence the test for null.
  for (auto& [route, slot] : (*table)->routes)
    if (slot.worker) slot.worker->stop();
  (*table)->routes.clear();
}

tenvora::Result<void> RemoteService::reconcile_transport(fw::App& app) {
  // Uses current(), since a reconciliation is no command that was refused.
  const auto caller = current();
  const auto& core = caller.core;
  const auto& error = caller.error;
  if (error) return *error;
  auto read = core->with_state([](const HeldState& held) {
    TransportView view{held.state().version, held.persisted().enabled, {}};
    for (const auto& device : held.persisted().devices) view.routes.push_back(device.route_id);
    return view;
  });
  if (!read) return std::move(read).take_error();
  const TransportView& view = *read;
  if (after_transport_view_) after_transport_view_();
  // With Remote switched off the set is empty, so the loop below ends every worker. With devices A
  // and B and a table holding A and C, A is left running, C is stopped and B is started.
  const std::set<std::string> wanted =
      view.enabled ? std::set<std::string>(view.routes.begin(), view.routes.end())
                   : std::set<std::string>();

  // Both lists are filled under the lock and worked through after it is released, as stopping and
  // spawning call into code that may need the table itself.
  std::vector<std::unique_ptr<RouteWorkerHandle>> to_stop;
  std::vector<std::pair<std::string, fw::JoinHandle>> to_start;
  {
    auto table = workers_.lock();
    if (!table) return tenvora::fail(kWorkerLockUnavailable);
    WorkerTable& workers = **table;
    // Whoever applied a newer view has already done what this one would.
    if (view.version < workers.applied_version) return {};
    // An equal version goes through: with 7 applied, a view of version 6 returns above, while
    // another of version 7 is compared again and finds little or nothing to do.
    workers.applied_version = view.version;
    for (auto it = workers.routes.begin(); it != workers.routes.end();) {
      if (wanted.contains(it->first)) {
        // Takes back a stop asked for while the worker was still starting, so its starter will
        // keep it.
        it->second.stop_requested = false;
        ++it;
      } else if (!it->second.worker) {
        // Still being started: its starter stops it once it is there.
        it->second.stop_requested = true;
        ++it;
      } else {
        // Taken before the worker is moved away, so that a later worker for the same route can be
        // handed the end of this one.
        workers.stopping[it->first] = it->second.worker->ended();
        to_stop.push_back(std::move(it->second.worker));
        it = workers.routes.erase(it);
      }
    }
    // Goes through the list and not the set, so workers start in device order. A route listed
    // twice is skipped the second time, as its slot is already there.
    for (const auto& route : view.routes) {
      if (!wanted.contains(route) || workers.routes.contains(route)) continue;
      // Reserved, so no other reconciliation starts a second worker for it meanwhile.
      workers.routes.emplace(route, WorkerTable::Slot{});
      // Stays empty when the route has no worker that was stopped before.
      fw::JoinHandle previous;
      if (auto before = workers.stopping.find(route); before != workers.stopping.end()) {
        previous = std::move(before->second);
        workers.stopping.erase(before);
      }
      to_start.emplace_back(route, std::move(previous));
    }
  }
  // The stopped workers are out of the table by now, so no one else can reach them through it.
  for (auto& worker : to_stop) worker->stop();
  for (auto& [route, previous] : to_start) {
    // Never while holding the table's lock.
    auto worker = spawn_worker_(core, route, app, std::move(previous));
    // Declared outside the block, so a worker that is not kept is stopped after the lock is
    // released.
    std::unique_ptr<RouteWorkerHandle> unwanted;
    {
      auto table = workers_.lock();
      if (!table) {
        // Without the table the new worker could not be found again to be stopped, so it is ended
        // at once.
        unwanted = std::move(worker);
      } else {
        // Only this starter removes a reserved slot.
        auto& slot = (*table)->routes.at(route);
        // The route was dropped while its worker was starting. The worker's end is still recorded,
        // so the next one for this route is given it to follow.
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
  // Declared outside the block, so the stop at the end happens without the lock.
  std::unique_ptr<RouteWorkerHandle> worker;
  {
    auto table = workers_.lock();
    if (!table) return;
    auto it = (*table)->routes.find(route_id);
    if (it == (*table)->routes.end()) return;
    if (!it->second.worker) {
      // There is no worker to stop yet. The mark makes reconcile_transport stop it as soon as it
      // has been spawned, and the slot stays until then.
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
  // Reserved slots count as well, even before their worker exists. A table that cannot be locked
  // counts as empty.
  return table ? (*table)->routes.size() : 0;
}

SnapshotResult RemoteService::snapshot() {
  const auto caller = for_caller();
  const auto& core = caller.core;
  const auto& error = caller.error;
  if (error) return *error;
  const std::uint64_t now = core->now_millis();
  return core->with_state([&](HeldState& held) {
    auto& pairing = held.pairing();
    // Reading a snapshot also closes an expired pairing, so none is shown from the millisecond of
    // its expiry on. Nothing is published here; callers do that where it is wanted.
    if (pairing && now >= pairing->expires_at_ms) pairing.reset();
    return core->snapshot_of(held.state());
  });
}

boost::asio::awaitable<SnapshotResult> RemoteService::set_enabled(fw::App& app, bool enabled) {
  auto now = for_caller();
  if (now.error) {
    // Switching on is what retries a failed start-up, and only for the kinds of error that can be
    // retried. Switching off a service that is not running returns its error.
    if (!enabled || !startup_retryable(now.error->kind)) co_return std::move(*now.error);
    auto starting = start_up();
    auto started = co_await std::move(starting);
    if (!started) co_return std::move(started).take_error();
    // Read again after start-up, so that the change below goes to the core now in place and not to
    // the one read above.
    now = current();
  }
  const std::shared_ptr<RemoteCore>& core = now.core;
  // Saved and committed even when the value was already the same.
  StatePlan<RemoteStateSnapshot> plan{
      [enabled](PersistedRemoteState& planned, const RuntimeState&) {
        planned.enabled = enabled;
        return tenvora::Result<void>();
      },
      [core, enabled](HeldState& held) {
        // Switching off drops the open pairing and the connection marks but leaves the devices, so
        // switching on again brings the same routes back.
        if (!enabled) {
          held.pairing().reset();
          held.connected().clear();
          held.busy().clear();
        }
        return core->snapshot_of(held.state());
      }};
  auto switching = core->update_state(std::move(plan));
  auto snapshot = co_await std::move(switching);
  if (!snapshot) co_return snapshot;
  // Comes after the commit, because it reads the switch from the state, and before the publishing,
  // so the page hears of the change once the workers follow it. If it fails, the switch stays
  // saved but is not published.
  if (auto reconciled = reconcile_transport(app); !reconciled)
    co_return std::move(reconciled).take_error();
  core->publish(*snapshot);
  co_return snapshot;
}

namespace {

// Takes the copied code off the clipboard once its pairing expires, which no event marks. The
// sleep holds the clock but not the core, which owns the clock: a core gone meanwhile took the
// clipboard's hold with it, and holding it here would keep both alive for as long as the sleep.
boost::asio::awaitable<void> drop_code_at_expiry(std::weak_ptr<RemoteCore> weak_core,
                                                 fw::Clock& clock, std::string pairing_id,
                                                 std::uint64_t expires_at_ms) {
  // The expiry counts milliseconds since the epoch, like now_millis, so it becomes a point in time
  // without an offset.
  const auto expiry = fw::Clock::time_point(
      std::chrono::duration_cast<fw::Clock::duration>(std::chrono::milliseconds(expires_at_ms)));
  try {
    co_await clock.sleep_until(expiry);
  } catch (const boost::system::system_error&) {
    co_return;  // the runtime is going: the clipboard goes with the application
  }
  // The id tells which copy has run out, as the code of another pairing may have been copied
  // since.
  if (auto core = weak_core.lock()) core->copied_code().expired(pairing_id);
}

}  // namespace

SnapshotResult RemoteService::copy_pairing_code(fw::App& app) {
  // A placeholder answers with its start-up error like every other remote command.
  const auto caller = for_caller();
  const auto& core = caller.core;
  const auto& error = caller.error;
  if (error) return *error;
  const std::uint64_t now = core->now_millis();
  struct Copied {
    SecretText payload;
    std::string pairing_id;
    std::uint64_t expires_at_ms = 0;
  };
  // The payload is copied out under the lock and written to the clipboard after it, so a slow
  // clipboard holds up no state change.
  auto copied = core->with_state([&](const HeldState& held) -> tenvora::Result<Copied> {
    const auto& pairing = held.pairing();
    if (!pairing) return tenvora::fail("No active Remote pairing code");
    if (now >= pairing->expires_at_ms) return tenvora::fail("Remote pairing code has expired");
    return Copied{SecretText(pairing->payload.str()), pairing->pairing_id, pairing->expires_at_ms};
  });
  if (!copied) return std::move(copied).take_error();
  auto hold = app.write_secret_clipboard(copied->payload.str());
  if (!hold) return tenvora::fail("Could not copy the Remote pairing code");
  // Handed to the core before the timer is started, so the timer finds it even when the expiry is
  // only moments away.
  core->copied_code().hold(copied->pairing_id, std::move(*hold));
  // The coroutine takes the core as a weak pointer, and the id and expiry by value, so it needs
  // nothing from this call once it has returned.
  fw::spawn(app.runtime().executor(),
            drop_code_at_expiry(core, core->clock(), copied->pairing_id, copied->expires_at_ms),
            "the copied pairing code's expiry");
  // Checks the expiry once more, so a pairing that ran out during the copying is missing from the
  // answer.
  return snapshot();
}

}  // namespace tenvora_remote
