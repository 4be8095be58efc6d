#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "tenvora/broken_lock.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// Which conversation each phone session follows, so a newer open request retires the older
// watcher.
namespace tenvora_remote_transport {

class ConversationWatchers {
 public:
  // (route id, phone session id)
  using Key = std::pair<std::string, std::string>;
  // One open request's watcher. The number tells apart two watchers of the same request, when
  // the phone opens the first page again under the same id.
  struct Watch {
    std::string conversation_id;
    std::string request_id;
    std::uint64_t number = 0;
    bool operator==(const Watch&) const = default;
  };

  // Makes the request the session's newest; none when the lock is broken.
  std::optional<Watch> record(const Key& key, std::string conversation_id, std::string request_id);
  // Whether `watch` is still the session's newest; false when the lock is broken.
  bool current(const Key& key, const Watch& watch);
  // Forgets the session's entry only while it is still `watch`.
  void forget(const Key& key, const Watch& watch);

  // Makes the lock broken, as a holder that failed would leave it.
  void break_lock();

 private:
  struct Entries {
    std::map<Key, Watch> current;
    std::uint64_t recorded = 0;
  };
  tenvora::BreakableLock<Entries> entries_;
};

// The registry of the process.
ConversationWatchers& conversation_watchers();

// True when a phone continuation or a phone task that is not finished runs in the conversation on
// this route; its prompts and files are then that task's. False when the state lock is broken.
bool conversation_owned_by_remote_delivery(tenvora_remote::RemoteCore& core,
                                           const std::string& route_id,
                                           const std::string& conversation_id);

}  // namespace tenvora_remote_transport
