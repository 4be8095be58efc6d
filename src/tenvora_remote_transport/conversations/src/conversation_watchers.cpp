/*
 * Records which conversation each key is watching now, so that a newer watch displaces an older
 * one. A watcher is recorded, asks `current` while it runs and calls `forget` at its end. The
 * entries sit behind a lock that can fail, and each method has an answer for that.
 */
#include "tenvora_remote_transport/conversations/conversation_watchers.hpp"

#include <stdexcept>

#include "tenvora_remote/service/remote_core.hpp"

namespace tenvora_remote_transport {

std::optional<ConversationWatchers::Watch> ConversationWatchers::record(const Key& key,
                                                                        std::string conversation_id,
                                                                        std::string request_id) {
  auto entries = entries_.lock();
  if (!entries) return std::nullopt;
  // The number rises with each record, so reopening the same conversation with the same request id
  // still gives a different watch: 1, then 2.
  Watch watch{std::move(conversation_id), std::move(request_id), ++(*entries)->recorded};
  (*entries)->current[key] = watch;
  return watch;
}

// A failed lock reads as no longer current.
bool ConversationWatchers::current(const Key& key, const Watch& watch) {
  auto entries = entries_.lock();
  if (!entries) return false;
  const auto found = (*entries)->current.find(key);
  return found != (*entries)->current.end() && found->second == watch;
}

// Erases only an equal watch, so an older watcher that ends late leaves its successor's entry
// alone.
void ConversationWatchers::forget(const Key& key, const Watch& watch) {
  auto entries = entries_.lock();
  if (!entries) return;
  const auto found = (*entries)->current.find(key);
  if (found != (*entries)->current.end() && found->second == watch)
    (*entries)->current.erase(found);
}

// The exception unwinds the held lock and is caught here, so callers see nothing thrown.
void ConversationWatchers::break_lock() {
  try {
    auto entries = entries_.lock();
    if (entries) throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

// One registry for the whole process, built at the first call.
ConversationWatchers& conversation_watchers() {
  static ConversationWatchers watchers;
  return watchers;
}

// Completed tasks do not count, and a state that cannot be locked reads as not owned.
bool conversation_owned_by_remote_delivery(tenvora_remote::RemoteCore& core,
                                           const std::string& route_id,
                                           const std::string& conversation_id) {
  auto state = core.lock_state();
  if (!state) return false;
  for (const auto& task : (*state)->persisted.tasks) {
    if (task.route_id == route_id && !task.completed && task.local_session_id == conversation_id)
      return true;
  }
  return false;
}

}  // namespace tenvora_remote_transport
