#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/async/detail/parked.hpp"

namespace fw {

namespace detail {
struct AsyncMutexState;
}

// A lock that tasks wait for without holding a thread: it may be held across co_await.
// Waiters are served first come, first served.
class AsyncMutex {
 public:
  // Ownership of the lock; released when dropped.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    bool owns_lock() const { return state_ != nullptr; }
    void unlock();

   private:
    friend class AsyncMutex;
    friend struct detail::AsyncMutexState;
    explicit Guard(std::shared_ptr<detail::AsyncMutexState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::AsyncMutexState> state_;
  };

  AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Resolves with the lock. Throws operation_aborted when cancelled while still waiting; a
  // lock handed over at the moment of cancellation arrives and is released with its guard.
  boost::asio::awaitable<Guard> lock();
  std::optional<Guard> try_lock();
  // How many wait for the lock now.
  std::size_t waiting() const;

 private:
  std::shared_ptr<detail::AsyncMutexState> state_;
};

namespace detail {
struct AsyncMutexState {
  std::mutex mutex;
  bool locked = false;
  ParkedQueue<AsyncMutex::Guard> waiters;
};
}  // namespace detail

}  // namespace fw
