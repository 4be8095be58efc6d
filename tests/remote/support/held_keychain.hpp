#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <boost/asio/post.hpp>

#include "tenvora_remote/secrets/memory_secret_store.hpp"
#include "tenvora_remote/service/keychain_calls.hpp"

namespace remote_test {

// A keychain whose calls wait while it is held, as a Secret Service waiting on an unlock prompt
// that nobody at the desk answers; it counts every call that reached it.
class HeldKeychain : public tenvora_remote::MemorySecretStore {
 public:
  // Every call, or only deletions.
  void hold(bool deletions_only = false) {
    std::lock_guard lock(mutex_);
    held_ = true;
    deletions_only_ = deletions_only;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Until `count` calls wait at once; false after the limit, which only stops a broken test.
  bool wait_for_waiting(int count, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return waiting_ >= count; });
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 protected:
  tenvora::Result<std::optional<tenvora_remote::SecretText>> read(
      std::string_view account) override {
    wait_while_held(false);
    return MemorySecretStore::read(account);
  }
  tenvora::Result<void> write(std::string_view account, std::string_view bytes) override {
    wait_while_held(false);
    return MemorySecretStore::write(account, bytes);
  }
  tenvora::Result<void> erase(std::string_view account) override {
    wait_while_held(true);
    return MemorySecretStore::erase(account);
  }

 private:
  void wait_while_held(bool deletion) {
    std::unique_lock lock(mutex_);
    ++calls_;
    if (deletions_only_ && !deletion) return;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    --waiting_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool deletions_only_ = false;
  int calls_ = 0;
  int waiting_ = 0;
};

// Waits (a few seconds at most) until both keychain threads are free: each has finished what it
// ran, an attempt that still wakes its waiters on the test's runtime among them.
inline void wait_for_keychain_threads() {
  constexpr int kThreads = tenvora_remote::kKeychainThreads;
  constexpr auto kLimit = std::chrono::seconds(5);
  struct Meeting {
    std::mutex mutex;
    std::condition_variable met;
    int arrived = 0;
    bool all_in() const { return arrived >= kThreads; }
  };
  auto meeting = std::make_shared<Meeting>();
  // Each stays until the other has arrived, so the two land on both threads.
  for (int i = 0; i < kThreads; ++i)
    boost::asio::post(tenvora_remote::keychain_executor(), [meeting, kLimit] {
      std::unique_lock lock(meeting->mutex);
      ++meeting->arrived;
      meeting->met.notify_all();
      meeting->met.wait_for(lock, kLimit, [&] { return meeting->all_in(); });
    });
  std::unique_lock lock(meeting->mutex);
  meeting->met.wait_for(lock, kLimit, [&] { return meeting->all_in(); });
}

// Lets the keychain go however the test ends, so no keychain thread is left waiting on it.
// Declared after the test's runtime, so it is done before the runtime goes.
struct ReleasedAtEnd {
  std::shared_ptr<HeldKeychain> keychain;
  ~ReleasedAtEnd() {
    keychain->release();
    wait_for_keychain_threads();
  }
};

}  // namespace remote_test
