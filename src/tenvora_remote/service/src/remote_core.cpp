#include "tenvora_remote/service/remote_core.hpp"

#include <algorithm>

#include "tenvora_remote/clock.hpp"

namespace tenvora_remote {

void remove_route(PersistedRemoteState& state, const std::string& route_id) {
  std::erase_if(state.devices, [&](const PersistedDevice& d) { return d.route_id == route_id; });
  std::erase_if(state.tasks, [&](const PersistedRemoteTask& t) { return t.route_id == route_id; });
}

namespace {

template <typename T, typename Match>
std::vector<std::pair<std::size_t, T>> take_if(std::vector<T>& records, Match match) {
  std::vector<std::pair<std::size_t, T>> taken;
  std::vector<T> kept;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (match(records[i]))
      taken.emplace_back(i, std::move(records[i]));
    else
      kept.push_back(std::move(records[i]));
  }
  records = std::move(kept);
  return taken;
}

template <typename T>
void put_back(std::vector<T>& records, const std::vector<std::pair<std::size_t, T>>& taken) {
  // In the order they were taken, so each lands where it was when nothing else moved.
  for (const auto& [index, record] : taken)
    records.insert(records.begin() + static_cast<std::ptrdiff_t>(std::min(index, records.size())),
                   record);
}

}  // namespace

RemovedRoute take_route(PersistedRemoteState& state, const std::string& route_id) {
  RemovedRoute removed;
  removed.devices =
      take_if(state.devices, [&](const PersistedDevice& d) { return d.route_id == route_id; });
  removed.tasks =
      take_if(state.tasks, [&](const PersistedRemoteTask& t) { return t.route_id == route_id; });
  return removed;
}

void restore_route(PersistedRemoteState& state, const RemovedRoute& removed) {
  put_back(state.devices, removed.devices);
  put_back(state.tasks, removed.tasks);
}

RemoteCore::RemoteCore(std::shared_ptr<RemoteStateStore> state_store,
                       std::shared_ptr<SecretStore> secret_store, IdentityMaterial identity,
                       RuntimeState state, SidecarConfig config, std::shared_ptr<RelayHttp> http,
                       std::string relay_origin, RemoteCoreLinks links)
    : state_store_(std::move(state_store)),
      secret_store_(std::move(secret_store)),
      identity_(std::move(identity)),
      state_(std::move(state)),
      config_(std::move(config)),
      http_(std::move(http)),
      relay_origin_(std::move(relay_origin)),
      links_(std::move(links)) {
  if (!links_.clock) links_.clock = fw::system_clock();
}

std::uint64_t RemoteCore::now_millis() const {
  return millis_since_epoch(links_.clock->now());
}

namespace {

// Whether a planned state gives out a sequence the committed one has not: a frame sealed anew.
bool seals_new_sequences(const PersistedRemoteState& planned,
                         const PersistedRemoteState& committed) {
  for (const auto& device : planned.devices) {
    const auto it =
        std::find_if(committed.devices.begin(), committed.devices.end(),
                     [&](const PersistedDevice& d) { return d.route_id == device.route_id; });
    const std::uint64_t before = it == committed.devices.end() ? 1 : it->next_outgoing_sequence;
    if (device.next_outgoing_sequence > before) return true;
  }
  return false;
}

}  // namespace

std::optional<PersistedRemoteState> RemoteCore::committed_state() {
  auto state = lock_state();
  if (!state) return std::nullopt;
  return (*state)->persisted;
}

boost::asio::awaitable<tenvora::Result<void>> RemoteCore::save(PersistedRemoteState planned) {
  // The file may still name a state memory refused, whose frames the logs hold under sequences
  // memory would give out again: sealed anew they would void frames that file counts. Memory's
  // own state goes to disk first.
  if (put_back_failed_) {
    auto committed = committed_state();
    if (!committed) co_return tenvora::fail(kStateLockUnavailable);
    if (seals_new_sequences(planned, *committed)) {
      auto repairing = save_once(std::move(*committed));
      auto repaired = co_await std::move(repairing);
      if (!repaired) co_return repaired;
    }
  }
  auto saving = save_once(std::move(planned));
  auto saved = co_await std::move(saving);
  co_return saved;
}

boost::asio::awaitable<tenvora::Result<void>> RemoteCore::save_once(PersistedRemoteState planned) {
  ++saves_;
  auto store = state_store_;
  auto saving =
      fw::run_blocking(links_.blocking, [store, &planned] { return store->save(planned); });
  auto saved = co_await std::move(saving);
  if (saved) put_back_failed_ = false;
  if (saved || saved.error_kind() != tenvora::ErrorKind::Uncommitted) co_return saved;
  // The file already names the refused state while memory and the keychain keep the previous
  // one; the write turn keeps memory's state still while the file follows it again.
  auto kept = committed_state();
  tenvora::Result<void> restored = tenvora::fail(kStateLockUnavailable);
  if (kept) {
    auto restoring =
        fw::run_blocking(links_.blocking, [store, &kept] { return store->save(*kept); });
    restored = co_await std::move(restoring);
  }
  put_back_failed_ = !restored;
  co_return saved;
}

void RemoteCore::publish(const RemoteStateSnapshot& snapshot) const {
  copied_code_.pairing_now(snapshot.pairing ? snapshot.pairing->pairing_id : std::string());
  if (links_.events) links_.events->state_changed(snapshot);
}

bool RemoteCore::commit(PersistedRemoteState planned, std::uint64_t saved_through) {
  auto state = lock_state();
  if (!state) return false;
  (*state)->replace_persisted(std::move(planned), saved_through);
  return true;
}

tenvora::Result<PersistedDevice> RemoteCore::device(const std::string& route_id) {
  return read_device(route_id, [](const PersistedDevice& device) { return device; });
}

bool RemoteCore::is_connected(const std::string& route_id) {
  auto state = lock_state();
  return state && (*state)->connected.contains(route_id);
}

void RemoteCore::set_busy(const std::string& route_id, bool busy) {
  auto state = lock_state();
  if (!state) return;
  if (busy)
    (*state)->busy.insert(route_id);
  else
    (*state)->busy.erase(route_id);
  publish(snapshot_of(**state));
}

boost::asio::awaitable<bool> RemoteCore::set_connected(std::string route_id, bool connected) {
  // In order with the other changes: the stamp goes into the committed state, and a
  // disconnection never overtakes a connection still waiting for its turn.
  auto writing = begin_write();
  auto write = co_await std::move(writing);
  if (!connected) {
    auto state = lock_state();
    if (!state) co_return false;
    (*state)->connected.erase(route_id);
    (*state)->busy.erase(route_id);
    forget_route_keys(route_id);
    publish(snapshot_of(**state));
    co_return true;
  }
  auto state = lock_state();
  if (!state) co_return false;
  RuntimeState& runtime = **state;
  runtime.connected.insert(route_id);
  // Only the page shows the stamp and nothing is decided by it, so it need not be on disk before
  // anything goes on: it rides on the next save, like a released frame, or the worker's last one.
  const std::uint64_t stamp = now_millis();
  UnsavedChange stamping = [stamp](PersistedDevice& device) -> tenvora::Result<void> {
    device.last_seen_at_ms = stamp;
    return {};
  };
  for (auto& device : runtime.persisted.devices) {
    if (device.route_id != route_id) continue;
    (void)stamping(device);
    runtime.unsaved.push_back(
        RuntimeState::Unsaved{++runtime.unsaved_numbers, route_id, std::move(stamping)});
    ++runtime.version;
    break;
  }
  publish(snapshot_of(runtime));
  co_return true;
}

boost::asio::awaitable<bool> RemoteCore::expire_route_history(std::string route_id) {
  {
    auto writing = begin_write();
    auto write = co_await std::move(writing);
    std::optional<PersistedRemoteState> planned;
    {
      auto state = lock_state();
      if (!state) co_return false;
      planned.emplace((*state)->persisted);
      remove_route(*planned, route_id);
    }
    auto saving = save(*planned);
    auto saved = co_await std::move(saving);
    if (!saved) co_return false;
    auto state = lock_state();
    if (!state) co_return false;
    (*state)->replace_persisted(std::move(*planned));
    (*state)->connected.erase(route_id);
    (*state)->busy.erase(route_id);
    forget_route_keys(route_id);
    publish(snapshot_of(**state));
  }
  // After the write turn: the file no longer names the route, so a keychain that waits on a
  // prompt holds no other change.
  auto deleting = keychain(
      [secrets = secret_store_, route_id] { return secrets->delete_capability(route_id); });
  (void)co_await std::move(deleting);
  co_return true;
}

}  // namespace tenvora_remote
