/*
 * Gives coroutines exclusive ownership by parking their handlers rather than blocking threads. The
 * inner mutex guards just the flag and the queue of waiters, and is released before a handler is
 * completed. Each holder gets a Guard that shares the state, and giving the Guard up hands the
 * lock on.
 */
#include "framework/async/async_mutex.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace fw {

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  // Without this check, assigning a guard to itself would release the lock it should keep.
  if (this != &other) {
    unlock();
    state_ = std::move(other.state_);
  }
  return *this;
}

// Emptying the guard first makes a repeated call return early. The flag is cleared only when
// nobody waits.
void AsyncMutex::Guard::unlock() {
  auto state = std::exchange(state_, nullptr);
  if (!state) return;
  std::unique_lock lock(state->mutex);
  auto next = state->waiters.pop_front();
  if (!next) {
    state->locked = false;
    return;
  }
  lock.unlock();
  // The lock passes straight to the next waiter; it never looks free in between.
  std::move(*next).complete({}, Guard(std::move(state)));
}

AsyncMutex::AsyncMutex() : state_(std::make_shared<detail::AsyncMutexState>()) {}

boost::asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                     void(boost::system::error_code, Guard)>(
      [state = state_](auto handler) {
        std::unique_lock lock(state->mutex);
        if (!state->locked) {
          state->locked = true;
          lock.unlock();
          detail::complete_now(std::move(handler), {}, Guard(state));
          return;
        }
        // Parked with the mutex still held: an unlock between the check and the queueing would
        // otherwise miss this waiter.
        detail::park(
            state, [](detail::AsyncMutexState & s) -> auto& { return s.waiters; },
            std::move(handler));
      },
      boost::asio::use_awaitable);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(state_->mutex);
  if (state_->locked) return std::nullopt;
  state_->locked = true;
  return Guard(state_);
}

std::size_t AsyncMutex::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiters.size();
}

}  // namespace fw
