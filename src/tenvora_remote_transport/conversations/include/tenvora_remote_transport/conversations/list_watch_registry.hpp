#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tenvora/broken_lock.hpp"

// Which first-page request each phone session is following, so only the newest one's watcher
// keeps pushing the desktop's conversation list.
namespace tenvora_remote_transport {

struct ListWatchKey {
  std::string route_id;
  std::string session_id;  // the phone's session of the request
  auto operator<=>(const ListWatchKey&) const = default;
};

// Where a watcher stands in the registry.
enum class ListWatchStanding {
  Own,         // its request is still the key's newest
  Gone,        // a newer request replaced it, or its entry was removed
  LockBroken,  // the registry can no longer be read
};

// One first-page request's watcher. The generation tells apart two watchers of the same request
// id, when the phone asks for the first page again under it.
struct ListWatch {
  std::string request_id;
  std::uint64_t generation = 0;
  bool operator==(const ListWatch&) const = default;
};

// One entry per key; the lock is held only to look up, insert or remove, never across a wait.
class ConversationListWatchers {
 public:
  // Makes `request_id` the key's newest request, as a new watcher; none (nothing recorded) when
  // the lock is broken.
  std::optional<ListWatch> record(const ListWatchKey& key, const std::string& request_id);
  ListWatchStanding standing(const ListWatchKey& key, const ListWatch& watch);
  // Removes the key's entry only while it is still `watch`: a newer watcher keeps its own.
  void release(const ListWatchKey& key, const ListWatch& watch);
  // The key's newest request; none without an entry or with the lock broken.
  std::optional<std::string> watched(const ListWatchKey& key);
  std::size_t size();

 private:
  struct Entries {
    std::map<ListWatchKey, ListWatch> newest;
    std::uint64_t recorded = 0;
  };
  tenvora::BreakableLock<Entries> entries_;
};

// The registry of the whole process.
std::shared_ptr<ConversationListWatchers> conversation_list_watchers();

}  // namespace tenvora_remote_transport
