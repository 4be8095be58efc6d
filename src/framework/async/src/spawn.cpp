/*
 * Reports how tasks ended and lets coroutines wait for that end. Joiners park in the shared state
 * until it is marked ended, then all are completed; a join that comes later completes at once.
 */
#include "framework/async/spawn.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <iostream>

#include "framework/async/cancelled.hpp"
#include "tenvora/exception_text.hpp"

namespace fw {

std::string describe(std::exception_ptr error) {
  if (!error) return "no error";
  return tenvora::exception_text(error, "unknown exception");
}

TaskDone report_failure(std::string task_name) {
  return [name = std::move(task_name)](std::exception_ptr error) {
    if (!error || is_cancellation(error)) return;
    // One write, so lines of tasks ending together do not interleave.
    std::cerr << ("[tenvora] task " + name + " failed: " + describe(error) + "\n") << std::flush;
  };
}

void detail::JoinState::finish() {
  std::unique_lock lock(mutex);
  // Set under the same lock that takes the joiners: one arriving later sees the flag instead of
  // parking after the last wake.
  ended = true;
  auto waiting = joiners.take_all();
  // Released first, since a resumed joiner may call ended(), which takes this mutex.
  lock.unlock();
  for (auto& joiner : waiting) std::move(joiner).complete({}, 0);
}

bool JoinHandle::ended() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

namespace {

// Holds the state itself, so a handle dropped while someone joins does not matter.
boost::asio::awaitable<void> join_state(std::shared_ptr<detail::JoinState> state_) {
  if (!state_) co_return;
  auto op = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                        void(boost::system::error_code, int)>(
      [state = state_](auto handler) {
        std::unique_lock lock(state->mutex);
        if (state->ended) {
          lock.unlock();
          detail::complete_now(std::move(handler), {}, 0);
          return;
        }
        detail::park(
            state, [](detail::JoinState & s) -> auto& { return s.joiners; }, std::move(handler));
      },
      boost::asio::use_awaitable);
  co_await std::move(op);
}

}  // namespace

// Not a coroutine itself: the state is copied at the call, whereas a member coroutine would keep
// only `this`.
boost::asio::awaitable<void> JoinHandle::join() const {
  return join_state(state_);
}

}  // namespace fw
