/*
 * Runs one snapshot watcher by repacking its settings into a FollowedConversation and awaiting
 * watch_conversation until that finishes.
 */
#include "tenvora_remote_transport/conversations/snapshot_watcher.hpp"

#include "tenvora_remote_transport/conversations/conversation_follower.hpp"

namespace tenvora_remote_transport {

boost::asio::awaitable<void> snapshot_watcher_task(SnapshotWatcher watcher,
                                                   ConversationWatchers::Watch watch) {
  // Built first because its key copies route_id and session_id, which are moved from below; made
  // later, it would be keyed by moved-from strings.
  WatchEntry entry(watcher.registry, {watcher.route_id, watcher.session_id}, std::move(watch));
  FollowedConversation followed{
      watcher.core,
      watcher.timing,
      conversation_sidecar(watcher.core, watcher.timing, std::move(watcher.artifacts)),
      std::move(watcher.route_id),
      std::move(watcher.session_id),
      std::move(watcher.request_id),
      std::move(watcher.conversation_id),
      std::move(watcher.commands),
      std::move(watcher.wake)};
  auto watching = watch_conversation(std::move(followed), std::move(entry));
  co_await std::move(watching);
}

}  // namespace tenvora_remote_transport
