/*
 * Lets coroutines sleep until a time point, on real time through a timer or on a time that moves
 * only when told to. The manual clock parks each sleeper with its deadline; advancing wakes those
 * due, closing aborts those parked and later sleeps. One mutex guards its time, closed flag and
 * sleepers, and handlers are completed after its release.
 */
#include "framework/async/clock.hpp"

#include <algorithm>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace fw {

namespace asio = boost::asio;

// The coroutine body starts when awaited, so the length counts from then, not from the call.
asio::awaitable<void> Clock::sleep_for(duration length) {
  const time_point deadline = now() + length;
  co_await sleep_until(deadline);
}

namespace {

class SystemClock : public Clock {
 public:
  time_point now() const override { return std::chrono::system_clock::now(); }

  asio::awaitable<void> sleep_until(time_point deadline) override {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    // The wait is worked out once and runs on the steady timer, so a later change of the system
    // time does not move it. A deadline already past gives zero.
    const auto left = deadline - now();
    timer.expires_after(std::max(left, duration::zero()));
    co_await timer.async_wait(asio::use_awaitable);
  }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

ManualClock::ManualClock(time_point start) : state_(std::make_shared<detail::ManualClockState>()) {
  state_->now = start;
}

Clock::time_point ManualClock::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

asio::awaitable<void> ManualClock::sleep_until(time_point deadline) {
  auto op =
      asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code, int)>(
          [state = state_, deadline](auto handler) {
            std::unique_lock lock(state->mutex);
            // Checked before the deadline, so a closed clock aborts even a sleep that is already
            // due.
            if (state->closed) {
              lock.unlock();
              detail::complete_now(std::move(handler), asio::error::operation_aborted, 0);
              return;
            }
            if (deadline <= state->now) {
              lock.unlock();
              detail::complete_now(std::move(handler), {}, 0);
              return;
            }
            // Still under the lock, so advance() cannot pass the deadline between the check above
            // and the parking.
            detail::park(
                state, [](detail::ManualClockState & s) -> auto& { return s.sleepers; },
                std::move(handler), deadline);
            state->parked_changed.notify_all();
          },
          asio::use_awaitable);
  co_await std::move(op);
}

void ManualClock::advance(duration by) {
  std::unique_lock lock(state_->mutex);
  state_->now += by;
  const time_point now = state_->now;
  // At time 10 with sleepers due at 12, 15 and 11, advancing by 3 makes it 13: 15 is queued again,
  // then 11 and 12 complete in that order, both reading 13 as the time.
  auto due = state_->sleepers.take_all();
  for (auto it = due.begin(); it != due.end();) {
    if (it->payload <= now) {
      ++it;
      continue;
    }
    state_->sleepers.push_back(std::move(*it));
    it = due.erase(it);
  }
  state_->parked_changed.notify_all();
  lock.unlock();
  due.sort([](const auto& a, const auto& b) { return a.payload < b.payload; });
  for (auto& sleeper : due) std::move(sleeper).complete({}, 0);
}

void ManualClock::close() {
  std::unique_lock lock(state_->mutex);
  state_->closed = true;
  auto waiting = state_->sleepers.take_all();
  state_->parked_changed.notify_all();
  lock.unlock();
  for (auto& sleeper : waiting) std::move(sleeper).complete(asio::error::operation_aborted, 0);
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(state_->mutex);
  return state_->sleepers.size();
}

// Blocks the calling thread, so another thread must do the parking. False means the limit passed
// first.
bool ManualClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->parked_changed.wait_for(lock, limit,
                                         [&] { return state_->sleepers.size() >= count; });
}

// Matches the exact deadline; a sleeper due earlier or later does not count.
bool ManualClock::wait_for_deadline(time_point deadline, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->parked_changed.wait_for(lock, limit, [&] {
    return state_->sleepers.any_payload([&](time_point at) { return at == deadline; });
  });
}

}  // namespace fw
