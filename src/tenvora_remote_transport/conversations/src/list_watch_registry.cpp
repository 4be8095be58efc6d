/*
 * Keeps the newest list watch for each key, with every access under one lock. Recording a watch
 * replaces the one before it, which standing() then reports as Gone. When the lock cannot be had,
 * nothing changes and the caller gets an empty result, zero or LockBroken.
 */
#include "tenvora_remote_transport/conversations/list_watch_registry.hpp"

namespace tenvora_remote_transport {

std::optional<ListWatch> ConversationListWatchers::record(const ListWatchKey& key,
                                                          const std::string& request_id) {
  auto entries = entries_.lock();
  if (!entries) return std::nullopt;
  // The count rises with each record, so two watches under the same request id still hold
  // different numbers.
  ListWatch watch{request_id, ++(*entries)->recorded};
  (*entries)->newest[key] = watch;
  return watch;
}

ListWatchStanding ConversationListWatchers::standing(const ListWatchKey& key,
                                                     const ListWatch& watch) {
  auto entries = entries_.lock();
  if (!entries) return ListWatchStanding::LockBroken;
  const auto found = (*entries)->newest.find(key);
  if (found == (*entries)->newest.end() || found->second != watch) return ListWatchStanding::Gone;
  return ListWatchStanding::Own;
}

void ConversationListWatchers::release(const ListWatchKey& key, const ListWatch& watch) {
  auto entries = entries_.lock();
  if (!entries) return;
  const auto found = (*entries)->newest.find(key);
  // A replaced watch may release late; comparing first keeps it from erasing the entry of its
  // successor.
  if (found != (*entries)->newest.end() && found->second == watch) (*entries)->newest.erase(found);
}

std::optional<std::string> ConversationListWatchers::watched(const ListWatchKey& key) {
  auto entries = entries_.lock();
  if (!entries) return std::nullopt;
  const auto found = (*entries)->newest.find(key);
  if (found == (*entries)->newest.end()) return std::nullopt;
  return found->second.request_id;
}

std::size_t ConversationListWatchers::size() {
  auto entries = entries_.lock();
  return entries ? (*entries)->newest.size() : 0;
}

std::shared_ptr<ConversationListWatchers> conversation_list_watchers() {
  static const auto registry = std::make_shared<ConversationListWatchers>();
  return registry;
}

}  // namespace tenvora_remote_transport
