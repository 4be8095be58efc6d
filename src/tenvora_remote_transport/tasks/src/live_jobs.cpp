/*
 * Keeps a shared multiset of running jobs' keys, guarded by one mutex. Entering a job adds its key
 * and returns a mark whose entry removes it on destruction; the queries look keys up under the
 * same lock.
 */
#include "tenvora_remote_transport/tasks/live_jobs.hpp"

#include <algorithm>

namespace tenvora_remote_transport {

struct LiveJobs::Mark::Entry {
  Entry(std::weak_ptr<LiveJobs::State> registry, LiveJobs::Key key)
      : registry(std::move(registry)), key(std::move(key)) {}
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  // Weak, so a mark may outlive the registry; its destructor then has nothing to remove.
  std::weak_ptr<LiveJobs::State> registry;
  LiveJobs::Key key;
  ~Entry() {
    if (auto state = registry.lock()) {
      std::lock_guard lock(state->mutex);
      // Erases by iterator to remove one occurrence: if two jobs entered the same key, it stays
      // alive until both marks are gone.
      if (auto it = state->keys.find(key); it != state->keys.end()) state->keys.erase(it);
    }
  }
};

LiveJobs::Mark LiveJobs::enter(std::string route_id, std::string session_id, std::string task_id) {
  Key key{std::move(route_id), std::move(session_id), std::move(task_id)};
  {
    std::lock_guard lock(state_->mutex);
    state_->keys.insert(key);
  }
  return Mark(std::make_shared<Mark::Entry>(state_, std::move(key)));
}

bool LiveJobs::alive(const std::string& route_id, const std::string& session_id,
                     const std::string& task_id) const {
  std::lock_guard lock(state_->mutex);
  return state_->keys.count(Key{route_id, session_id, task_id}) > 0;
}

std::vector<InterruptedKey> LiveJobs::without_live(const std::string& route_id,
                                                   std::vector<InterruptedKey> keys) const {
  std::lock_guard lock(state_->mutex);
  std::erase_if(keys, [&](const InterruptedKey& key) {
    return state_->keys.count(Key{route_id, key.remote_session_id, key.task_id}) > 0;
  });
  return keys;
}

}  // namespace tenvora_remote_transport
