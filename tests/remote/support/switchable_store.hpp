/*
 * Puts a gate and a failure switch in front of a file store's save(), while load() goes straight
 * through. A save is counted, waits while hold() is in force, then fails or writes the file. One
 * mutex and condition variable serve both the held saves and a test in wait_for_saves().
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "tenvora_remote/state/file_steps.hpp"
#include "tenvora_remote/state/state_store.hpp"

namespace remote_test {

// A store whose saves can be made to fail or be held back, counting them.
class SwitchableStore : public tenvora_remote::RemoteStateStore {
 public:
  SwitchableStore(std::filesystem::path path, std::shared_ptr<tenvora_remote::FileSteps> steps =
                                                  tenvora_remote::default_file_steps())
      : file_(std::move(path), std::move(steps)) {}
  tenvora::Result<std::optional<tenvora_remote::PersistedRemoteState>> load() override {
    return file_.load();
  }
  tenvora::Result<void> save(const tenvora_remote::PersistedRemoteState& state) override {
    {
      std::unique_lock lock(mutex_);
      // Counted before the wait, so wait_for_saves(1) can return while that save is still held and
      // a test can act in between.
      ++saves;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !hold_; });
    }
    // Read after the hold ends, so setting fail during a hold still decides that save's outcome.
    if (fail) return tenvora::fail("could not write Remote state: disk full");
    return file_.save(state);
  }

  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  // Waits until `count` saves have begun since `saves` was last set.
  bool wait_for_saves(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return saves >= count; });
  }

  std::atomic<bool> fail{false};
  std::atomic<int> saves{0};

 private:
  tenvora_remote::FileRemoteStateStore file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
};

}  // namespace remote_test
