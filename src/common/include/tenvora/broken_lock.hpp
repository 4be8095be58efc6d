#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace tenvora {

// A blocking lock around a value that stays marked broken once a holder was aborted by an
// exception; every later lock() then answers nothing.
template <typename T>
class BreakableLock {
 public:
  class Guard {
   public:
    Guard(BreakableLock& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_)
        owner_->broken_ = true;
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    void unlock() { lock_.unlock(); }

   private:
    BreakableLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  template <typename... Args>
  explicit BreakableLock(Args&&... args) : value_(std::forward<Args>(args)...) {}

  // Nothing when the lock was left broken (it is released again at once).
  std::optional<Guard> lock() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (broken_) return std::nullopt;
    return std::optional<Guard>(std::in_place, *this, std::move(lock));
  }

 private:
  std::mutex mutex_;
  bool broken_ = false;
  T value_;
};

}  // namespace tenvora
