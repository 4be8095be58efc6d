#include <algorithm>

#include "tenvora_remote/service/remote_core.hpp"

namespace tenvora_remote {

namespace {

PersistedDevice* find_device(PersistedRemoteState& state, const std::string& route_id) {
  auto it = std::find_if(state.devices.begin(), state.devices.end(),
                         [&](const PersistedDevice& d) { return d.route_id == route_id; });
  return it == state.devices.end() ? nullptr : &*it;
}

// Applies one change of a batch to the plan; a failed change leaves the plan as it was. Alone
// in its batch it needs no copy: a failure then leaves nothing to save.
bool plan_one(PersistedRemoteState& plan, QueuedChange& queued, bool alone) {
  PersistedDevice* device = find_device(plan, queued.route_id);
  if (device == nullptr) {
    queued.outcome = tenvora::fail(kDeviceUnavailable);
    return false;
  }
  if (alone) {
    auto applied = queued.apply(*device, plan.tasks);
    if (!applied) queued.outcome = std::move(applied);
    return static_cast<bool>(applied);
  }
  PersistedDevice changed = *device;
  std::vector<PersistedRemoteTask> tasks = plan.tasks;
  auto applied = queued.apply(changed, tasks);
  if (!applied) {
    queued.outcome = std::move(applied);
    return false;
  }
  *device = std::move(changed);
  plan.tasks = std::move(tasks);
  return true;
}

}  // namespace

void RuntimeState::replace_persisted(PersistedRemoteState saved, std::uint64_t saved_through) {
  persisted = std::move(saved);
  for (const auto& kept : unsaved) {
    if (PersistedDevice* device = find_device(persisted, kept.route_id)) (void)kept.change(*device);
  }
  std::erase_if(unsaved, [&](const Unsaved& u) { return u.number <= saved_through; });
  ++version;
}

namespace {

// Takes a change back out of the queue when its caller stops waiting before a save took it.
class Withdrawal {
 public:
  Withdrawal(std::mutex& mutex, std::vector<std::shared_ptr<QueuedChange>>& queue,
             const QueuedChange* queued)
      : mutex_(mutex), queue_(queue), queued_(queued) {}
  Withdrawal(const Withdrawal&) = delete;
  Withdrawal& operator=(const Withdrawal&) = delete;
  ~Withdrawal() {
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](const auto& q) { return q.get() == queued_; });
  }

 private:
  std::mutex& mutex_;
  std::vector<std::shared_ptr<QueuedChange>>& queue_;
  const QueuedChange* queued_;
};

}  // namespace

boost::asio::awaitable<tenvora::Result<void>> RemoteCore::commit_queued(
    std::shared_ptr<QueuedChange> queued) {
  {
    std::lock_guard lock(queue_mutex_);
    queued_.push_back(queued);
  }
  Withdrawal withdrawal(queue_mutex_, queued_, queued.get());
  auto writing = begin_write();
  auto write = co_await std::move(writing);
  // An earlier holder of the write turn may have saved it with its own.
  if (!queued->outcome) {
    auto saving = save_batch(false);
    (void)co_await std::move(saving);
  }
  if (!queued->outcome) co_return tenvora::fail(kStateLockUnavailable);
  co_return std::move(*queued->outcome);
}

boost::asio::awaitable<tenvora::Result<void>> RemoteCore::save_batch(bool flush) {
  std::vector<std::shared_ptr<QueuedChange>> batch;
  std::optional<PersistedRemoteState> planned;
  std::uint64_t through = 0;
  std::vector<QueuedChange*> applied;
  {
    // Held while planning, so a caller that stops waiting is either withdrawn before or never
    // looked at again: its change may refer to what it owns.
    std::lock_guard queue(queue_mutex_);
    batch.swap(queued_);
    auto state = lock_state();
    if (!state) {
      for (auto& queued : batch) queued->outcome = tenvora::fail(kStateLockUnavailable);
      co_return tenvora::fail(kStateLockUnavailable);
    }
    planned.emplace((*state)->persisted);
    through = (*state)->unsaved_numbers;
    for (auto& queued : batch) {
      if (plan_one(*planned, *queued, batch.size() == 1)) applied.push_back(queued.get());
    }
    if (applied.empty() && !(flush && !(*state)->unsaved.empty()))
      co_return tenvora::Result<void>();
  }
  auto saving = save(*planned);
  auto saved = co_await std::move(saving);
  if (saved && !commit(std::move(*planned), through)) saved = tenvora::fail(kStateLockUnavailable);
  for (QueuedChange* queued : applied) queued->outcome = saved;
  co_return saved;
}

tenvora::Result<void> RemoteCore::change_device_unsaved(const std::string& route_id,
                                                        UnsavedChange change) {
  auto state = lock_state();
  if (!state) return tenvora::fail(kStateLockUnavailable);
  RuntimeState& runtime = **state;
  PersistedDevice* device = find_device(runtime.persisted, route_id);
  if (device == nullptr) return tenvora::fail(kDeviceUnavailable);
  auto changed = change(*device);
  if (!changed) return changed;
  runtime.unsaved.push_back(
      RuntimeState::Unsaved{++runtime.unsaved_numbers, route_id, std::move(change)});
  ++runtime.version;
  return {};
}

bool RemoteCore::has_unsaved() {
  auto state = lock_state();
  return state && !(*state)->unsaved.empty();
}

boost::asio::awaitable<tenvora::Result<void>> RemoteCore::save_unsaved() {
  auto writing = begin_write();
  auto write = co_await std::move(writing);
  auto saving = save_batch(true);
  auto saved = co_await std::move(saving);
  co_return saved;
}

}  // namespace tenvora_remote
