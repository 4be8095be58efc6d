#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <framework/async/async_mutex.hpp>

#include "tenvora/broken_lock.hpp"
#include "tenvora/result.hpp"
#include "tenvora_remote/state/route_records.hpp"
#include "tenvora_remote/state/state_store.hpp"
#include "tenvora_remote/state_keeper/runtime_state.hpp"
#include "tenvora_remote/state_keeper/state_plan.hpp"

namespace tenvora_remote {

// Remote state while the application runs: one lock over memory, one way to save, and the group
// commit that orders every change.
//
// The lock guards memory only: it is never held across disk, keychain, network or an await, so a
// reader (the page's remote_get_state on the main thread) never waits for I/O. A change is a plan
// (`update_state`, `update_device`): it waits for the changes before it, is planned on a copy of
// the committed state under the lock, saved on the blocking pool with no lock held, and made
// current only once its save succeeded, so a failed save changes nothing. Changes that arrive
// while a save is under way are planned together, in order, and carried by the next save (one
// write, one sync pair), each still on disk before its caller goes on.
class StateKeeper {
 public:
  using StateLock = tenvora::BreakableLock<RuntimeState>;

  StateKeeper(std::shared_ptr<RemoteStateStore> store, RuntimeState state,
              boost::asio::any_io_executor blocking);
  StateKeeper(const StateKeeper&) = delete;
  StateKeeper& operator=(const StateKeeper&) = delete;

  const std::shared_ptr<RemoteStateStore>& state_store() const { return store_; }

  // Runs `look` under the lock: a read, or a change of what memory alone holds. Its value (a
  // result as it is), or "Remote state lock is unavailable" once a fault left the lock broken.
  template <typename Look>
  auto with_state(Look look) -> keeper_detail::FlatResult<std::invoke_result_t<Look&, HeldState&>>;
  tenvora::Result<PersistedDevice> device(const std::string& route_id);
  // Looks at a device under the lock without copying it; what `look` returns.
  template <typename Look>
  auto read_device(const std::string& route_id, Look look)
      -> tenvora::Result<std::invoke_result_t<Look&, const PersistedDevice&>>;
  // False when the lock is broken.
  bool is_connected(const std::string& route_id);
  // Whether changes wait in memory for a save.
  bool has_unsaved();

  // Makes a plan current through the next save; the plan's value, its refusal, or the save's
  // error (then nothing changed).
  template <typename T>
  boost::asio::awaitable<tenvora::Result<T>> update_state(StatePlan<T> plan);
  // Changes one device and the task list through a copy that is saved before it counts.
  template <typename T>
  boost::asio::awaitable<tenvora::Result<T>> update_device(std::string route_id,
                                                           DeviceChange<T> change);
  boost::asio::awaitable<tenvora::Result<void>> update_device(std::string route_id,
                                                              DeviceChange<void> change);
  // Changes one device in memory at once; the change is on disk after the next save. For what
  // may be lost in a crash without breaking a promise (a released frame is sent again, and its
  // sequence marks it as a duplicate).
  tenvora::Result<void> change_device_unsaved(const std::string& route_id, UnsavedChange change);
  // Saves the unsaved changes, if any.
  boost::asio::awaitable<tenvora::Result<void>> save_unsaved();

  // Synced saves of the state made so far.
  std::uint64_t saves() const { return saves_.load(); }
  // How many changes wait for the one in progress.
  std::size_t writes_waiting() const { return writes_.waiting(); }

  // The lock itself, for readers that look under it directly. Nothing when it was left broken.
  std::optional<StateLock::Guard> lock_state() { return state_.lock(); }

 private:
  // The one place the lock is taken and its broken mark answered.
  template <typename Fn>
  auto hold(Fn fn) -> keeper_detail::FlatResult<std::invoke_result_t<Fn&, RuntimeState&>>;
  // Queues a change and waits for the save that carries it; the change's or the save's outcome.
  boost::asio::awaitable<tenvora::Result<void>> commit_queued(
      std::shared_ptr<keeper_detail::QueuedChange> queued);
  // With the write turn: plans every queued change, in order, on the committed state and saves
  // them together; with `flush`, saves even when nothing is queued but unsaved changes wait.
  // The save's outcome (success when there was nothing to save).
  boost::asio::awaitable<tenvora::Result<void>> save_batch(bool flush);
  // Saves a planned state on the blocking pool, with the write turn and no lock. When the save
  // fails after replacing the file, the file is put back to the committed state; while that
  // put-back has not succeeded, a plan that seals new sequences is saved only after the
  // committed state was saved again.
  boost::asio::awaitable<tenvora::Result<void>> save(const PersistedRemoteState& planned);
  // One save of `save`, with its put-back.
  boost::asio::awaitable<tenvora::Result<void>> save_once(const PersistedRemoteState& planned);

  std::shared_ptr<RemoteStateStore> store_;
  boost::asio::any_io_executor blocking_;
  StateLock state_;
  fw::AsyncMutex writes_;  // the write turn
  std::mutex queue_mutex_;
  std::vector<std::shared_ptr<keeper_detail::QueuedChange>> queued_;  // for the next save
  std::atomic<std::uint64_t> saves_{0};
  // With the write turn: the file may name a refused state since its put-back failed.
  bool put_back_failed_ = false;
};

template <typename Fn>
auto StateKeeper::hold(Fn fn)
    -> keeper_detail::FlatResult<std::invoke_result_t<Fn&, RuntimeState&>> {
  using R = std::invoke_result_t<Fn&, RuntimeState&>;
  static_assert(!std::is_reference_v<R>, "a look hands out a copy, never what the lock guards");
  auto guard = state_.lock();
  if (!guard) return tenvora::fail(kStateLockUnavailable);
  if constexpr (std::is_void_v<R>) {
    fn(**guard);
    return {};
  } else {
    return fn(**guard);
  }
}

template <typename Look>
auto StateKeeper::with_state(Look look)
    -> keeper_detail::FlatResult<std::invoke_result_t<Look&, HeldState&>> {
  return hold([&](RuntimeState& state) {
    HeldState held(state);
    return look(held);
  });
}

template <typename Look>
auto StateKeeper::read_device(const std::string& route_id, Look look)
    -> tenvora::Result<std::invoke_result_t<Look&, const PersistedDevice&>> {
  using R = tenvora::Result<std::invoke_result_t<Look&, const PersistedDevice&>>;
  return with_state([&](const HeldState& held) -> R {
    const PersistedDevice* device = find_device(held.persisted(), route_id);
    if (device == nullptr) return tenvora::fail(kDeviceUnavailable);
    return look(*device);
  });
}

template <typename T>
boost::asio::awaitable<tenvora::Result<T>> StateKeeper::update_state(StatePlan<T> plan) {
  auto queued = std::make_shared<keeper_detail::QueuedPlan<T>>(std::move(plan));
  auto committing = commit_queued(queued);
  auto committed = co_await std::move(committing);
  if (!committed) co_return std::move(committed).take_error();
  if constexpr (std::is_void_v<T>) {
    co_return tenvora::Result<void>();
  } else {
    co_return std::move(*queued->value);
  }
}

template <typename T>
boost::asio::awaitable<tenvora::Result<T>> StateKeeper::update_device(std::string route_id,
                                                                      DeviceChange<T> change) {
  auto queued = std::make_shared<keeper_detail::QueuedDeviceChange<T>>(std::move(route_id),
                                                                       std::move(change));
  auto committing = commit_queued(queued);
  auto committed = co_await std::move(committing);
  if (!committed) co_return std::move(committed).take_error();
  co_return std::move(*queued->value);
}

inline boost::asio::awaitable<tenvora::Result<void>> StateKeeper::update_device(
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
