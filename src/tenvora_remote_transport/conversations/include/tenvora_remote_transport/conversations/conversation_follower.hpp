#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tenvora_remote_transport/conversations/conversation_sidecar.hpp"
#include "tenvora_remote_transport/conversations/conversation_watchers.hpp"
#include "tenvora_remote_transport/link/route_wake.hpp"
#include "tenvora_remote_transport/link/timing.hpp"
#include "tenvora_remote_transport/tasks/live_jobs.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// The one machine that follows a desktop conversation for the phone: as the watcher of a page the
// phone has open, or as the monitor of a turn the phone delivered into it.
namespace tenvora_remote_transport {

// A watcher's place in its session's registry entry, left when the watcher ends, however it ends.
class WatchEntry {
 public:
  WatchEntry(ConversationWatchers* registry, ConversationWatchers::Key key,
             ConversationWatchers::Watch watch)
      : registry_(registry), key_(std::move(key)), watch_(std::move(watch)) {}
  WatchEntry(WatchEntry&& other) noexcept
      : registry_(std::exchange(other.registry_, nullptr)),
        key_(std::move(other.key_)),
        watch_(std::move(other.watch_)) {}
  WatchEntry(const WatchEntry&) = delete;
  WatchEntry& operator=(const WatchEntry&) = delete;
  WatchEntry& operator=(WatchEntry&&) = delete;
  ~WatchEntry() {
    if (registry_ != nullptr) registry_->forget(key_, watch_);
  }
  // Whether this watcher is still its session's newest.
  bool current() const { return registry_ != nullptr && registry_->current(key_, watch_); }

 private:
  ConversationWatchers* registry_;
  ConversationWatchers::Key key_;
  ConversationWatchers::Watch watch_;
};

// What every follower is given.
struct FollowedConversation {
  std::shared_ptr<tenvora_remote::RemoteCore> core;
  TransportTiming timing;
  ConversationSidecar sidecar;
  std::string route_id;
  std::string session_id;
  // The id the phone's events carry: the open request's, or the continued task's.
  std::string task_id;
  std::string conversation_id;
  LocalTaskReceiver commands;
  RouteWake wake;
};

// A watcher: every page that changed, the desktop's prompts shown and answered from the phone
// (each shown until its expiry), the files of every turn; until the session opens something
// else, the phone goes away or the conversation is deleted (told as "conversation.unavailable").
boost::asio::awaitable<void> watch_conversation(FollowedConversation followed, WatchEntry entry);

// A monitor: the same while the phone is connected, each prompt kept on the task's record until
// answered, then the turn's closing files and its outcome, the end of the record and a fresh list
// page. `created_at_ms`: the record's; `messages_before`: the conversation's messages read just
// before the delivery (none when they could not be read).
boost::asio::awaitable<void> monitor_conversation(FollowedConversation followed,
                                                  std::uint64_t created_at_ms,
                                                  std::optional<std::string> messages_before,
                                                  LiveJobs::Mark live);

}  // namespace tenvora_remote_transport
