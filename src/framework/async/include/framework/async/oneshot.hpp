/*
 * Carries at most one value from a sender to a receiver, which may run on different threads. Both
 * ends share one state behind a mutex: finish() either hands its result to a parked receive() or
 * stores it for a later one, and receive() either answers at once from that state or parks.
 * Dropping an end marks it gone in the state, which is how the other end finds out.
 */
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <tenvora/result.hpp>

#include "framework/async/channel.hpp"
#include "framework/async/detail/parked.hpp"

namespace fw {

namespace detail {

template <typename T>
struct OneShotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
  // An operation parks here only after value and sender_gone were both found unset under the same
  // lock, so no answer can slip in between the check and the parking.
  ParkedQueue<tenvora::Result<T>> waiter;
};

}  // namespace detail

template <typename T>
class OneShotReceiver;

// The answering side of a one-shot reply. Dropped unanswered, the waiter gets Closed.
template <typename T>
class OneShotSender {
 public:
  OneShotSender() = default;
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      // Assigning over a live sender abandons its reply: the old waiter gets Closed before the new
      // state is taken over.
      finish(std::nullopt);
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotSender() { finish(std::nullopt); }

  // False when the receiver is already gone; the value is then dropped.
  bool send(T value) { return finish(std::optional<T>(std::move(value))); }

  bool receiver_gone() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  template <typename U>
  friend std::pair<OneShotSender<U>, OneShotReceiver<U>> oneshot();

  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}

  bool finish(std::optional<T> value) {
    // Emptying state_ first lets finish() act only once: after send(), the destructor finds null
    // and does nothing, and a second send() returns false.
    auto state = std::exchange(state_, nullptr);
    if (!state) return false;
    std::unique_lock lock(state->mutex);
    state->sender_gone = true;
    if (state->receiver_gone) return false;
    auto waiter = state->waiter.pop_front();
    // With no one waiting yet, the answer is kept for a later receive(). A drop stores nullopt,
    // which receive() turns into Closed because sender_gone is set.
    if (!waiter) {
      state->value = std::move(value);
      return true;
    }
    lock.unlock();
    const bool sent = value.has_value();
    std::move(*waiter).complete(
        {}, value ? tenvora::Result<T>(std::move(*value)) : tenvora::Result<T>(closed_error()));
    return sent;
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

// The waiting side of a one-shot reply.
template <typename T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotReceiver() { release(); }

  // The answer, or Closed when the sender was dropped unanswered (or it was taken already).
  // Throws operation_aborted when cancelled; an answer that arrives later is still kept.
  boost::asio::awaitable<tenvora::Result<T>> receive() {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                       void(boost::system::error_code, tenvora::Result<T>)>(
        [state = state_](auto handler) {
          if (!state) {
            detail::complete_now(std::move(handler), {}, tenvora::Result<T>(closed_error()));
            return;
          }
          std::unique_lock lock(state->mutex);
          if (state->value || state->sender_gone) {
            tenvora::Result<T> now = state->value ? tenvora::Result<T>(std::move(*state->value))
                                                  : tenvora::Result<T>(closed_error());
            // Moving out of *value leaves the optional engaged, so without this reset a second
            // receive() would return the moved-from value instead of Closed.
            state->value.reset();
            lock.unlock();
            detail::complete_now(std::move(handler), {}, std::move(now));
            return;
          }
          detail::park(
              state, [](detail::OneShotState<T> & s) -> auto& { return s.waiter; },
              std::move(handler));
        },
        boost::asio::use_awaitable);
  }

 private:
  template <typename U>
  friend std::pair<OneShotSender<U>, OneShotReceiver<U>> oneshot();

  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}

  void release() {
    auto state = std::exchange(state_, nullptr);
    if (!state) return;
    // Declared before the lock so that it is destroyed after it: an unread answer's destructor
    // then runs with the mutex released.
    std::optional<T> dropped;
    std::lock_guard lock(state->mutex);
    state->receiver_gone = true;
    dropped = std::move(state->value);
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace fw
