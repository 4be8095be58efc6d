#include "tenvora_remote/state_keeper/state_keeper.hpp"

namespace tenvora_remote {

namespace {

using keeper_detail::QueuedChange;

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

boost::asio::awaitable<tenvora::Result<void>> StateKeeper::commit_queued(
    std::shared_ptr<QueuedChange> queued) {
  {
    std::lock_guard lock(queue_mutex_);
    queued_.push_back(queued);
  }
  Withdrawal withdrawal(queue_mutex_, queued_, queued.get());
  auto writing = writes_.lock();
  auto write = co_await std::move(writing);
  // An earlier holder of the write turn may have saved it with its own.
  if (!queued->outcome) {
    auto saving = save_batch(false);
    (void)co_await std::move(saving);
  }
  // Taken by a holder that never finished its save.
  if (!queued->outcome) co_return tenvora::fail(kStateLockUnavailable);
  co_return std::move(*queued->outcome);
}

boost::asio::awaitable<tenvora::Result<void>> StateKeeper::save_batch(bool flush) {
  std::vector<std::shared_ptr<QueuedChange>> batch;
  std::optional<PersistedRemoteState> planned;
  std::uint64_t through = 0;
  bool to_save = false;
  std::vector<QueuedChange*> after_save;  // current once the save is done
  {
    // Held while planning, so a caller that stops waiting is either withdrawn before or never
    // looked at again: its change may refer to what it owns.
    std::lock_guard queue(queue_mutex_);
    batch.swap(queued_);
    auto planning = with_state([&](HeldState& held) {
      const RuntimeState& now = held.state();
      planned.emplace(now.persisted);
      through = now.unsaved_numbers;
      for (auto& queued : batch) {
        auto made = queued->plan(*planned, now, batch.size() == 1);
        if (!made) {
          queued->outcome = std::move(made);
          continue;
        }
        to_save = to_save || queued->saves();
        if (to_save) {
          after_save.push_back(queued.get());
        } else {
          // A change of memory alone with no saved change before it: this is its turn.
          queued->commit(held);
          queued->outcome.emplace();
        }
      }
      to_save = to_save || (flush && !now.unsaved.empty());
    });
    if (!planning) {
      for (auto& queued : batch)
        if (!queued->outcome) queued->outcome = planning;
      co_return planning;
    }
  }
  if (!to_save) co_return tenvora::Result<void>();
  auto saving = save(*planned);
  auto saved = co_await std::move(saving);
  auto committing = hold([&](RuntimeState& state) {
    if (saved) state.replace_persisted(std::move(*planned), through);
    HeldState held(state);
    // In order; a change of memory alone stands whatever became of the save.
    for (QueuedChange* queued : after_save) {
      if (queued->saves() && !saved) {
        queued->outcome = saved;
        continue;
      }
      queued->commit(held);
      queued->outcome.emplace();
    }
  });
  if (!committing) {
    for (QueuedChange* queued : after_save) queued->outcome = committing;
    if (saved) saved = std::move(committing);
  }
  co_return saved;
}

boost::asio::awaitable<tenvora::Result<void>> StateKeeper::save_unsaved() {
  auto writing = writes_.lock();
  auto write = co_await std::move(writing);
  auto saving = save_batch(true);
  auto saved = co_await std::move(saving);
  co_return saved;
}

}  // namespace tenvora_remote
