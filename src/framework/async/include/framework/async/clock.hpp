#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "framework/async/detail/parked.hpp"

namespace fw {

// Where time comes from: the wall clock's "now" and sleeps. Tests replace it with a
// ManualClock, so nothing waits for a real duration.
class Clock {
 public:
  using time_point = std::chrono::system_clock::time_point;
  using duration = std::chrono::system_clock::duration;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // Resolves at `deadline` (at once when it has passed); throws operation_aborted when
  // cancelled.
  virtual boost::asio::awaitable<void> sleep_until(time_point deadline) = 0;
  boost::asio::awaitable<void> sleep_for(duration length);
};

// The real clock: the system time, sleeps on the runtime's timers.
std::shared_ptr<Clock> system_clock();

namespace detail {
struct ManualClockState;
}

// A clock for tests: time moves only when advance() is called, and every sleep whose deadline
// it passes then resolves, earliest first.
class ManualClock : public Clock {
 public:
  // Starts at a fixed, ordinary moment (2023-11-14 22:13:20 UTC).
  explicit ManualClock(time_point start = time_point(std::chrono::milliseconds(1'700'000'000'000)));

  time_point now() const override;
  boost::asio::awaitable<void> sleep_until(time_point deadline) override;

  void advance(duration by);
  // Ends every waiting sleep with operation_aborted, and every later one at once, as a runtime
  // going away ends its timers: for tests that drop work part-way, whose coroutines would
  // otherwise wait here for good (a loop that sleeps again included).
  void close();
  // The number of sleeps waiting now.
  std::size_t sleepers() const;
  // Blocks the calling (test) thread until at least `count` sleeps wait; false if that has not
  // happened within `limit`, which only guards a broken test from hanging.
  bool wait_for_sleepers(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // The same for a sleep until exactly `deadline`, to tell one wait from others that come and go.
  bool wait_for_deadline(time_point deadline,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  std::shared_ptr<detail::ManualClockState> state_;
};

namespace detail {
struct ManualClockState {
  mutable std::mutex mutex;
  mutable std::condition_variable parked_changed;
  Clock::time_point now;
  bool closed = false;
  ParkedQueue<int, Clock::time_point> sleepers;
};
}  // namespace detail

}  // namespace fw
