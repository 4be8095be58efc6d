#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <tenvora/result.hpp>

#include "framework/async/detail/parked.hpp"

namespace fw {

inline constexpr const char* kClosed = "closed";
inline constexpr const char* kChannelFull = "channel is full";
inline constexpr const char* kChannelEmpty = "channel is empty";

inline tenvora::Error closed_error() {
  return tenvora::fail(tenvora::ErrorKind::Closed, kClosed);
}

namespace detail {

template <typename T>
struct ChannelState {
  using SendQueue = ParkedQueue<tenvora::Result<void>, std::optional<T>>;
  using ReceiveQueue = ParkedQueue<tenvora::Result<T>>;

  explicit ChannelState(std::size_t capacity) : capacity(capacity < 1 ? 1 : capacity) {}

  std::mutex mutex;
  const std::size_t capacity;
  std::deque<T> buffer;
  bool closed = false;
  ReceiveQueue receivers;
  SendQueue senders;

  // Under the lock: hands the value to a waiting receiver or buffers it; nothing when full.
  std::optional<tenvora::Result<void>> offer(T& value) {
    if (closed) return tenvora::Result<void>(closed_error());
    if (auto receiver = receivers.pop_front()) {
      std::move(*receiver).complete({}, tenvora::Result<T>(std::move(value)));
      return tenvora::Result<void>();
    }
    if (buffer.size() >= capacity) return std::nullopt;
    buffer.push_back(std::move(value));
    return tenvora::Result<void>();
  }

  // Under the lock: a buffered value (a waiting sender moves into the room it frees), Closed
  // once nothing is left after closing, or nothing yet.
  std::optional<tenvora::Result<T>> take() {
    if (!buffer.empty()) {
      T value = std::move(buffer.front());
      buffer.pop_front();
      if (auto sender = senders.pop_front()) {
        buffer.push_back(std::move(*sender->payload));
        std::move(*sender).complete({}, tenvora::Result<void>());
      }
      return tenvora::Result<T>(std::move(value));
    }
    if (closed) return tenvora::Result<T>(closed_error());
    return std::nullopt;
  }
};

// Completes everything parked with Closed; values are released by the caller after unlocking.
template <typename T>
struct Closing {
  typename ChannelState<T>::ReceiveQueue::Entries receivers;
  typename ChannelState<T>::SendQueue::Entries senders;
  std::deque<T> dropped;

  ~Closing() {
    for (auto& r : receivers) std::move(r).complete({}, tenvora::Result<T>(closed_error()));
    for (auto& s : senders) std::move(s).complete({}, tenvora::Result<void>(closed_error()));
  }
};

// Closes the channel when the last sending end goes: the receiver still takes what is
// buffered, then sees Closed.
template <typename T>
struct SenderLife {
  std::shared_ptr<ChannelState<T>> state;
  ~SenderLife() {
    Closing<T> closing;
    std::lock_guard lock(state->mutex);
    state->closed = true;
    closing.receivers = state->receivers.take_all();
  }
};

}  // namespace detail

template <typename T>
class Receiver;

// The sending end of a bounded channel. Copies share the channel; when the last copy is gone
// the channel closes. An empty (default-made) sender answers Closed.
template <typename T>
class Sender {
 public:
  Sender() = default;

  // Waits for room. Closed when the receiver is gone. A cancelled send (its await throws
  // operation_aborted) has delivered nothing.
  boost::asio::awaitable<tenvora::Result<void>> send(T value) const {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                       void(boost::system::error_code, tenvora::Result<void>)>(
        [state = state()](auto handler, T value) {
          if (!state) {
            detail::complete_now(std::move(handler), {}, tenvora::Result<void>(closed_error()));
            return;
          }
          std::unique_lock lock(state->mutex);
          if (auto done = state->offer(value)) {
            lock.unlock();
            detail::complete_now(std::move(handler), {}, std::move(*done));
            return;
          }
          detail::park(
              state, [](detail::ChannelState<T> & s) -> auto& { return s.senders; },
              std::move(handler), std::optional<T>(std::move(value)));
        },
        boost::asio::use_awaitable, std::move(value));
  }

  // Never waits: Busy when the channel is full, Closed when the receiver is gone. The value is
  // moved from only when it was accepted.
  tenvora::Result<void> try_send(T&& value) const {
    const auto& state = this->state();
    if (!state) return closed_error();
    std::lock_guard lock(state->mutex);
    if (auto done = state->offer(value)) return std::move(*done);
    return tenvora::fail(tenvora::ErrorKind::Busy, kChannelFull);
  }

  // True once the receiver has gone or closed the channel.
  bool closed() const {
    const auto& state = this->state();
    if (!state) return true;
    std::lock_guard lock(state->mutex);
    return state->closed;
  }

  explicit operator bool() const { return life_ != nullptr; }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t capacity);

  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state)
      : life_(std::make_shared<detail::SenderLife<T>>(std::move(state))) {}

  std::shared_ptr<detail::ChannelState<T>> state() const { return life_ ? life_->state : nullptr; }

  std::shared_ptr<detail::SenderLife<T>> life_;
};

// The receiving end of a bounded channel. Dropping it closes the channel: waiting and later
// sends answer Closed, and what was buffered is released.
template <typename T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // The next value, or Closed once every sender is gone and nothing is buffered. A cancelled
  // receive (its await throws operation_aborted) has taken no value.
  boost::asio::awaitable<tenvora::Result<T>> receive() {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                       void(boost::system::error_code, tenvora::Result<T>)>(
        [state = state_](auto handler) {
          if (!state) {
            detail::complete_now(std::move(handler), {}, tenvora::Result<T>(closed_error()));
            return;
          }
          std::unique_lock lock(state->mutex);
          if (auto ready = state->take()) {
            lock.unlock();
            detail::complete_now(std::move(handler), {}, std::move(*ready));
            return;
          }
          detail::park(
              state, [](detail::ChannelState<T> & s) -> auto& { return s.receivers; },
              std::move(handler));
        },
        boost::asio::use_awaitable);
  }

  // A value if one is there now; Closed as receive() would answer; Busy when there is none yet.
  tenvora::Result<T> try_receive() {
    if (!state_) return closed_error();
    std::lock_guard lock(state_->mutex);
    if (auto ready = state_->take()) return std::move(*ready);
    return tenvora::fail(tenvora::ErrorKind::Busy, kChannelEmpty);
  }

  // Refuses further sends; what is buffered can still be received.
  void close() {
    if (!state_) return;
    detail::Closing<T> closing;
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    closing.senders = state_->senders.take_all();
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t capacity);

  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    detail::Closing<T> closing;  // destroyed after the lock below is released
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    closing.senders = state_->senders.take_all();
    closing.receivers = state_->receivers.take_all();
    closing.dropped = std::exchange(state_->buffer, {});
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A bounded channel holding up to `capacity` values (at least one).
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace fw
