#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "tenvora_remote_transport/conversations/conversation_watchers.hpp"
#include "tenvora_remote_transport/jobs/session_bridge.hpp"
#include "tenvora_remote_transport/link/route_wake.hpp"
#include "tenvora_remote_transport/link/timing.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

namespace tenvora_remote {
class RemoteCore;
}

namespace tenvora_remote_transport {

// Follows one desktop conversation that a phone session has open: its page pushed when it
// changes, the desktop's prompts in it shown to the phone and answered from there, its files
// published. It ends once the session opens something else, the phone goes away (the desktop's
// own reconnection is outlived for `follow_away_limit`), the conversation is deleted, its page
// stays unreadable for `conversation_unreadable_limit`, or its command channel closes (its worker
// has ended: it then ends at once, without a word); a push that fails is tried again at the next
// cycle.
struct SnapshotWatcher {
  std::shared_ptr<tenvora_remote::RemoteCore> core;
  TransportTiming timing;
  std::string route_id;
  std::string session_id;
  std::string request_id;
  std::string conversation_id;
  LocalTaskReceiver commands;
  RouteWake wake;
  TaskArtifacts artifacts;  // none: no files are published
  ConversationWatchers* registry = &conversation_watchers();
};

// Runs the watcher recorded as `watch` until it is to end, then forgets it.
boost::asio::awaitable<void> snapshot_watcher_task(SnapshotWatcher watcher,
                                                   ConversationWatchers::Watch watch);

}  // namespace tenvora_remote_transport
