#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <tenvora/result.hpp>

#include "framework/async/channel.hpp"
#include "framework/async/detail/parked.hpp"

namespace fw {

namespace detail {

template <typename T>
struct WatchState {
  explicit WatchState(T initial) : value(std::move(initial)) {}
  std::mutex mutex;
  T value;
  std::uint64_t version = 0;
  bool closed = false;
  // Each waiter carries the version it has seen.
  ParkedQueue<tenvora::Result<std::uint64_t>, std::uint64_t> waiters;

  // Under the lock: wakes the waiters that have not seen the current version or the closing.
  ParkedQueue<tenvora::Result<std::uint64_t>, std::uint64_t>::Entries wake() {
    return waiters.take_all();
  }
};

template <typename T>
void finish_wake(typename ParkedQueue<tenvora::Result<std::uint64_t>, std::uint64_t>::Entries woken,
                 std::uint64_t version, bool closed) {
  for (auto& w : woken) {
    if (closed && w.payload >= version)
      std::move(w).complete({}, tenvora::Result<std::uint64_t>(closed_error()));
    else
      std::move(w).complete({}, tenvora::Result<std::uint64_t>(version));
  }
}

template <typename T>
struct WatchSenderLife {
  // Spelled out: clang 14 (the fuzz build) has no parenthesised aggregate initialisation.
  explicit WatchSenderLife(std::shared_ptr<WatchState<T>> watched) : state(std::move(watched)) {}
  WatchSenderLife(const WatchSenderLife&) = delete;
  WatchSenderLife& operator=(const WatchSenderLife&) = delete;
  std::shared_ptr<WatchState<T>> state;
  ~WatchSenderLife() {
    std::unique_lock lock(state->mutex);
    state->closed = true;
    auto woken = state->wake();
    const auto version = state->version;
    lock.unlock();
    finish_wake<T>(std::move(woken), version, true);
  }
};

}  // namespace detail

template <typename T>
class WatchReceiver;

// The writing side of a watched value. Copies share it; when the last copy goes, the watchers
// see Closed once they have seen the last value.
template <typename T>
class WatchSender {
 public:
  WatchSender() = default;

  // Replaces the value and wakes every watcher.
  void set(T value) const {
    auto& state = life_->state;
    std::unique_lock lock(state->mutex);
    state->value = std::move(value);
    ++state->version;
    auto woken = state->wake();
    const auto version = state->version;
    lock.unlock();
    detail::finish_wake<T>(std::move(woken), version, false);
  }

  T get() const {
    std::lock_guard lock(life_->state->mutex);
    return life_->state->value;
  }

  WatchReceiver<T> subscribe() const;

 private:
  template <typename U>
  friend std::pair<WatchSender<U>, WatchReceiver<U>> watch(U initial);

  explicit WatchSender(std::shared_ptr<detail::WatchState<T>> state)
      : life_(std::make_shared<detail::WatchSenderLife<T>>(std::move(state))) {}

  std::shared_ptr<detail::WatchSenderLife<T>> life_;
};

// One watcher of a value. Copies watch independently, each remembering what it has seen.
template <typename T>
class WatchReceiver {
 public:
  WatchReceiver() = default;

  // The current value; it counts as seen.
  T get() {
    std::lock_guard lock(state_->mutex);
    seen_ = state_->version;
    return state_->value;
  }

  // Resolves once the value changed after the last one seen; Closed when no sender remains
  // and nothing new came. Throws operation_aborted when cancelled.
  boost::asio::awaitable<tenvora::Result<void>> changed() {
    if (!state_) co_return closed_error();
    auto op = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                          void(boost::system::error_code,
                                               tenvora::Result<std::uint64_t>)>(
        [state = state_, seen = seen_](auto handler) {
          std::unique_lock lock(state->mutex);
          if (state->version > seen || state->closed) {
            tenvora::Result<std::uint64_t> now =
                state->version > seen ? tenvora::Result<std::uint64_t>(state->version)
                                      : tenvora::Result<std::uint64_t>(closed_error());
            lock.unlock();
            detail::complete_now(std::move(handler), {}, std::move(now));
            return;
          }
          detail::park(
              state, [](detail::WatchState<T> & s) -> auto& { return s.waiters; },
              std::move(handler), seen);
        },
        boost::asio::use_awaitable);
    auto version = co_await std::move(op);
    if (!version) co_return std::move(version).take_error();
    seen_ = *version;
    co_return tenvora::Result<void>();
  }

  // Waits until the value satisfies `pred` and gives that value; Closed as changed() says.
  boost::asio::awaitable<tenvora::Result<T>> wait_for(std::function<bool(const T&)> pred) {
    for (;;) {
      T value = get();
      if (pred(value)) co_return value;
      auto next = co_await changed();
      if (!next) co_return std::move(next).take_error();
    }
  }

 private:
  friend class WatchSender<T>;
  template <typename U>
  friend std::pair<WatchSender<U>, WatchReceiver<U>> watch(U initial);

  explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> state, std::uint64_t seen)
      : state_(std::move(state)), seen_(seen) {}

  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_ = 0;
};

template <typename T>
WatchReceiver<T> WatchSender<T>::subscribe() const {
  std::lock_guard lock(life_->state->mutex);
  return WatchReceiver<T>(life_->state, life_->state->version);
}

// A watched value starting at `initial`; the receiver has seen it.
template <typename T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T initial) {
  auto state = std::make_shared<detail::WatchState<T>>(std::move(initial));
  return {WatchSender<T>(state), WatchReceiver<T>(state, 0)};
}

}  // namespace fw
