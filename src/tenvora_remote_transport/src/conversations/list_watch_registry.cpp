/*
 * Remembers, per key, which request currently watches a conversation list. The newest request
 * recorded for a key replaces the previous one, which learns of it when standing returns Gone.
 * Every access goes through the lock on entries_, and each method has its own result for a lock
 * that cannot be taken.
 */
#include "tenvora_remote_transport/conversations/list_watch_registry.hpp"

namespace tenvora_remote_transport {

bool ConversationListWatchers::record(const ListWatchKey& key, const std::string& request_id) {
  auto entries = entries_.lock();
  if (!entries) return false;
  (**entries)[key] = request_id;
  return true;
}

ListWatchStanding ConversationListWatchers::standing(const ListWatchKey& key,
                                                     const std::string& request_id) {
  auto entries = entries_.lock();
  if (!entries) return ListWatchStanding::LockBroken;
  const auto found = (*entries)->find(key);
  if (found == (*entries)->end() || found->second != request_id) return ListWatchStanding::Gone;
  return ListWatchStanding::Own;
}

void ConversationListWatchers::release(const ListWatchKey& key, const std::string& request_id) {
  auto entries = entries_.lock();
  if (!entries) return;
  const auto found = (*entries)->find(key);
  // The id is compared so that a replaced watcher, cleaning up late, does not remove the entry of
  // its successor.
  if (found != (*entries)->end() && found->second == request_id) (*entries)->erase(found);
}

std::optional<std::string> ConversationListWatchers::watched(const ListWatchKey& key) {
  // An unavailable lock and an unwatched key look the same to the caller here; standing tells them
  // apart.
  auto entries = entries_.lock();
  if (!entries) return std::nullopt;
  const auto found = (*entries)->find(key);
  if (found == (*entries)->end()) return std::nullopt;
  return found->second;
}

std::size_t ConversationListWatchers::size() {
  auto entries = entries_.lock();
  return entries ? (*entries)->size() : 0;
}

std::shared_ptr<ConversationListWatchers> conversation_list_watchers() {
  // Created on the first call, which C++ makes thread-safe, and shared by later callers.
  static const auto registry = std::make_shared<ConversationListWatchers>();
  return registry;
}

}  // namespace tenvora_remote_transport
