#pragma once

#include <algorithm>
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <framework/async/async_mutex.hpp>
#include <framework/async/blocking.hpp>
#include <framework/async/clock.hpp>

#include "tenvora/result.hpp"
#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/protocol/route_keys.hpp"
#include "tenvora_remote/relay_client/relay_http.hpp"
#include "tenvora_remote/secrets/secret_store.hpp"
#include "tenvora_remote/service/broken_lock.hpp"
#include "tenvora_remote/service/copied_code.hpp"
#include "tenvora_remote/service/keychain_calls.hpp"
#include "tenvora_remote/service/pairing_session.hpp"
#include "tenvora_remote/service/remote_events.hpp"
#include "tenvora_remote/service/sidecar_config.hpp"
#include "tenvora_remote/service/snapshot.hpp"
#include "tenvora_remote/state/persisted_state.hpp"
#include "tenvora_remote/state/state_store.hpp"

namespace tenvora_remote {

inline constexpr const char* kStateLockUnavailable = "Remote state lock is unavailable";
inline constexpr const char* kDeviceUnavailable = "Remote device is unavailable";

// A change made current before it is saved. It must leave the device as it was when it fails,
// and change nothing when applied again to a state that already has it.
using UnsavedChange = std::function<tenvora::Result<void>(PersistedDevice&)>;

// All mutable remote state, under the core's one lock.
struct RuntimeState {
  // What the last successful save wrote, with the unsaved changes below applied on top.
  PersistedRemoteState persisted;
  std::optional<PairingSession> pairing;
  std::set<std::string> connected;
  std::set<std::string> busy;
  std::uint64_t version = 0;  // grows whenever `persisted` is replaced

  struct Unsaved {
    std::uint64_t number = 0;
    std::string route_id;
    UnsavedChange change;
  };
  // Current but not yet on disk, in the order they were made; numbered from 1.
  std::vector<Unsaved> unsaved{};
  std::uint64_t unsaved_numbers = 0;

  // Makes a saved state current. A save planned before an unsaved change was made does not
  // hold it, so each is applied again; those numbered up to `saved_through` are on disk now.
  void replace_persisted(PersistedRemoteState saved, std::uint64_t saved_through = 0);
};

// Removes every device and task record of a route from a state; the rest keep their order.
void remove_route(PersistedRemoteState& state, const std::string& route_id);

// A route's records taken out of a state, each with the place it had.
struct RemovedRoute {
  std::vector<std::pair<std::size_t, PersistedDevice>> devices;
  std::vector<std::pair<std::size_t, PersistedRemoteTask>> tasks;
};
// remove_route, keeping what it removed.
RemovedRoute take_route(PersistedRemoteState& state, const std::string& route_id);
// Puts taken records back at their places (or at the end when the list has shrunk since).
void restore_route(PersistedRemoteState& state, const RemovedRoute& removed);

// How the core reaches the rest of the application.
struct RemoteCoreLinks {
  std::shared_ptr<RemoteEvents> events;                   // state changes for the page
  std::shared_ptr<fw::Clock> clock = fw::system_clock();  // "now" of stamps and expiries
  boost::asio::any_io_executor blocking;                  // the blocking pool: the disk
  // The keychain's own threads, so a keychain waiting on a prompt never holds the saves.
  boost::asio::any_io_executor keychain = keychain_executor();
  std::chrono::milliseconds keychain_limit = kKeychainLimit;  // per keychain call
};

// A change of one device and the whole task list, made on a copy.
template <typename T>
using DeviceChange =
    std::function<tenvora::Result<T>(PersistedDevice&, std::vector<PersistedRemoteTask>&)>;

// A change waiting for the save that carries it; the save's outcome is set once it is known.
struct QueuedChange {
  explicit QueuedChange(std::string route) : route_id(std::move(route)) {}
  virtual ~QueuedChange() = default;
  virtual tenvora::Result<void> apply(PersistedDevice& device,
                                      std::vector<PersistedRemoteTask>& tasks) = 0;
  std::string route_id;
  std::optional<tenvora::Result<void>> outcome;
};

template <typename T>
struct QueuedChangeOf final : QueuedChange {
  QueuedChangeOf(std::string route, DeviceChange<T> fn)
      : QueuedChange(std::move(route)), change(std::move(fn)) {}
  tenvora::Result<void> apply(PersistedDevice& device,
                              std::vector<PersistedRemoteTask>& tasks) override {
    auto made = change(device, tasks);
    if (!made) return std::move(made).take_error();
    value.emplace(std::move(made.value()));
    return {};
  }
  DeviceChange<T> change;
  std::optional<T> value;  // kept here, not in the caller, which may be gone when it runs
};

// The one place remote state lives while the application runs.
//
// The state lock guards memory only: it is never held across disk, keychain, network or an
// await, so a reader (the page's remote_get_state on the main thread) never waits for I/O.
// Persistent changes take the write lock first, which orders them: the change is planned on a
// copy under the state lock, saved on the blocking pool with no lock held, and committed to
// memory only after the save succeeded. A failed save changes nothing. Changes that arrive
// while a save is under way are planned together and carried by the next save (one write, one
// sync pair), each still on disk before its caller goes on. Events leave under the
// state lock, in the order of the changes. Keychain calls run on the keychain's own threads,
// each within its limit, and never under the write lock.
class RemoteCore {
 public:
  using StateLock = BreakableLock<RuntimeState>;

  RemoteCore(std::shared_ptr<RemoteStateStore> state_store,
             std::shared_ptr<SecretStore> secret_store, IdentityMaterial identity,
             RuntimeState state, SidecarConfig config, std::shared_ptr<RelayHttp> http,
             std::string relay_origin, RemoteCoreLinks links);

  const std::shared_ptr<RemoteStateStore>& state_store() const { return state_store_; }
  const std::shared_ptr<SecretStore>& secret_store() const { return secret_store_; }
  const IdentityMaterial& identity() const { return identity_; }
  // The route's keys for sealing and opening, set up once per route and key pair and shared by
  // every task that seals for the route.
  std::shared_ptr<const protocol::RouteKeys> route_keys(const PersistedDevice& device) const {
    return route_keys_->keys_for(identity_, device);
  }
  // Drops the keys of a route that is gone.
  void forget_route_keys(const std::string& route_id) const { route_keys_->forget(route_id); }
  const SidecarConfig& config() const { return config_; }
  const std::shared_ptr<RelayHttp>& http() const { return http_; }
  const std::string& relay_origin() const { return relay_origin_; }
  std::string relay_url() const { return relay_connect_url(relay_origin_); }
  fw::Clock& clock() const { return *links_.clock; }
  // Unix milliseconds by the core's clock.
  std::uint64_t now_millis() const;

  // Memory only: nothing when the lock was left broken. Never held across I/O or an await.
  std::optional<StateLock::Guard> lock_state() { return state_.lock(); }

  // Waits for the persistent changes before it; hold it from planning to committing.
  boost::asio::awaitable<fw::AsyncMutex::Guard> begin_write() { return writes_.lock(); }
  // How many persistent changes wait for the one in progress.
  std::size_t writes_waiting() const { return writes_.waiting(); }
  // Saves a planned state on the blocking pool. Call with the write lock and no state lock. When
  // the save fails after replacing the file, the file is put back to the committed state; while
  // that put-back has not succeeded, a plan that seals new sequences is saved only after the
  // committed state was saved again.
  boost::asio::awaitable<tenvora::Result<void>> save(PersistedRemoteState planned);
  // Runs a keychain call on the keychain's threads within the keychain limit; past it the
  // answer is "protected Remote storage did not answer". `fn` must own what it uses.
  template <typename Fn>
  boost::asio::awaitable<std::invoke_result_t<Fn&>> keychain(Fn fn) {
    return keychain_call(links_.keychain, *links_.clock, links_.keychain_limit, std::move(fn));
  }
  const boost::asio::any_io_executor& keychain_executor() const { return links_.keychain; }

  // Publishes a snapshot to the page; under the state lock when it describes a change made
  // under it, so events leave in order. A copied pairing code whose pairing it no longer shows
  // comes off the clipboard.
  void publish(const RemoteStateSnapshot& snapshot) const;
  // The pairing code on the clipboard, if the user copied one.
  CopiedPairingCode& copied_code() const { return copied_code_; }

  tenvora::Result<PersistedDevice> device(const std::string& route_id);
  // Looks at a device under the state lock without copying it; what `look` returns.
  template <typename Look>
  auto read_device(const std::string& route_id, Look look)
      -> tenvora::Result<std::invoke_result_t<Look&, const PersistedDevice&>>;
  bool is_connected(const std::string& route_id);
  // Memory only; publishes.
  void set_busy(const std::string& route_id, bool busy);
  // On connect stamps the device's last-seen time in memory, unsaved: the next save carries it;
  // on disconnect clears the live marks. Publishes. False only when the state lock is broken.
  boost::asio::awaitable<bool> set_connected(std::string route_id, bool connected);
  // Forgets a route whose history the relay no longer holds: its device and task records, its
  // live marks, its keychain capability. True when committed; a failed save changes nothing.
  boost::asio::awaitable<bool> expire_route_history(std::string route_id);
  // Changes one device and the task list through a copy that is saved before it counts; the
  // change's value, or its error, or the save's error (then nothing changed). No event.
  template <typename T>
  boost::asio::awaitable<tenvora::Result<T>> update_device(std::string route_id,
                                                           DeviceChange<T> change);
  // The same for a change that carries no value of its own.
  boost::asio::awaitable<tenvora::Result<void>> update_device(std::string route_id,
                                                              DeviceChange<void> change);
  // Changes one device in memory at once; the change is on disk after the next save. For what
  // may be lost in a crash without breaking a promise (a released frame is sent again, and its
  // sequence marks it as a duplicate).
  tenvora::Result<void> change_device_unsaved(const std::string& route_id, UnsavedChange change);
  // Whether changes wait in memory for a save.
  bool has_unsaved();
  // Saves the unsaved changes, if any.
  boost::asio::awaitable<tenvora::Result<void>> save_unsaved();
  // Synced saves of the state made so far.
  std::uint64_t saves() const { return saves_.load(); }

  // The snapshot of a state held under the lock, built without looking at the clock.
  RemoteStateSnapshot snapshot_of(const RuntimeState& state) const {
    return snapshot_from(state, relay_url());
  }

 private:
  // Queues a change and waits for the save that carries it; the change's or the save's outcome.
  boost::asio::awaitable<tenvora::Result<void>> commit_queued(std::shared_ptr<QueuedChange> queued);
  // With the write lock: plans every queued change, in order, on the committed state and saves
  // them together; with `flush`, saves even when nothing is queued but unsaved changes wait.
  // The save's outcome (success when there was nothing to save).
  boost::asio::awaitable<tenvora::Result<void>> save_batch(bool flush);
  // Under the lock: makes a saved plan current. False when the lock is broken.
  bool commit(PersistedRemoteState planned, std::uint64_t saved_through = 0);
  // One save of `save`, with its put-back.
  boost::asio::awaitable<tenvora::Result<void>> save_once(PersistedRemoteState planned);
  // A copy of the committed state; none when the lock is broken.
  std::optional<PersistedRemoteState> committed_state();

  std::shared_ptr<RemoteStateStore> state_store_;
  std::shared_ptr<SecretStore> secret_store_;
  IdentityMaterial identity_;
  std::unique_ptr<protocol::RouteKeyCache> route_keys_ =
      std::make_unique<protocol::RouteKeyCache>();
  StateLock state_;
  fw::AsyncMutex writes_;
  std::mutex queue_mutex_;
  std::vector<std::shared_ptr<QueuedChange>> queued_;  // waiting for the next save
  std::atomic<std::uint64_t> saves_{0};
  // Under the write lock: the file may name a refused state since its put-back failed.
  bool put_back_failed_ = false;
  SidecarConfig config_;
  std::shared_ptr<RelayHttp> http_;
  std::string relay_origin_;
  RemoteCoreLinks links_;
  mutable CopiedPairingCode copied_code_;
};

template <typename Look>
auto RemoteCore::read_device(const std::string& route_id, Look look)
    -> tenvora::Result<std::invoke_result_t<Look&, const PersistedDevice&>> {
  auto state = lock_state();
  if (!state) return tenvora::fail(kStateLockUnavailable);
  for (const auto& device : (*state)->persisted.devices) {
    if (device.route_id == route_id) return look(device);
  }
  return tenvora::fail(kDeviceUnavailable);
}

template <typename T>
boost::asio::awaitable<tenvora::Result<T>> RemoteCore::update_device(std::string route_id,
                                                                     DeviceChange<T> change) {
  auto queued = std::make_shared<QueuedChangeOf<T>>(std::move(route_id), std::move(change));
  auto committing = commit_queued(queued);
  auto committed = co_await std::move(committing);
  if (!committed) co_return std::move(committed).take_error();
  co_return std::move(*queued->value);
}

inline boost::asio::awaitable<tenvora::Result<void>> RemoteCore::update_device(
    std::string route_id, DeviceChange<void> change) {
  // The plan carries a value; a change without one carries a flag.
  DeviceChange<bool> flagged =
      [change = std::move(change)](
          PersistedDevice& device,
          std::vector<PersistedRemoteTask>& tasks) -> tenvora::Result<bool> {
    auto done = change(device, tasks);
    if (!done) return std::move(done).take_error();
    return true;
  };
  auto updating = update_device<bool>(std::move(route_id), std::move(flagged));
  auto updated = co_await std::move(updating);
  if (!updated) co_return std::move(updated).take_error();
  co_return tenvora::Result<void>();
}

}  // namespace tenvora_remote
