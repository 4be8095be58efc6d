/*
 * Each successful save replaces the one stored state under the mutex, and load returns a copy of
 * it, or an empty optional before the first save.
 */
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "tenvora_remote/state/state_store.hpp"

namespace transport_test {

// remote.json kept in memory, with saves that fail on demand.
class SwitchableMemoryStore final : public tenvora_remote::RemoteStateStore {
 public:
  tenvora::Result<std::optional<tenvora_remote::PersistedRemoteState>> load() override {
    std::lock_guard lock(mutex_);
    return state_;
  }
  tenvora::Result<void> save(const tenvora_remote::PersistedRemoteState& state) override {
    // A failed save leaves the earlier state in place, so load still returns that one.
    if (failing) return tenvora::fail("disk full");
    std::lock_guard lock(mutex_);
    state_ = state;
    return {};
  }
  std::atomic<bool> failing = false;

 private:
  std::mutex mutex_;
  std::optional<tenvora_remote::PersistedRemoteState> state_;
};

}  // namespace transport_test
