#include "tenvora_remote_transport/conversations/snapshot_watcher.hpp"

#include "framework/async/spawn.hpp"
#include "tenvora_remote_transport/conversations/conversation_follower.hpp"
#include "tenvora_remote_transport/link/job_executor.hpp"

namespace tenvora_remote_transport {

boost::asio::awaitable<void> snapshot_watcher_task(SnapshotWatcher watcher,
                                                   ConversationWatchers::Watch watch) {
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

bool spawn_conversation_snapshot_watcher(const boost::asio::any_io_executor& runtime,
                                         SnapshotWatcher watcher) {
  auto watch = watcher.registry->record({watcher.route_id, watcher.session_id},
                                        watcher.conversation_id, watcher.request_id);
  if (!watch) return false;
  auto body = snapshot_watcher_task(std::move(watcher), std::move(*watch));
  fw::spawn(runtime_of(runtime), std::move(body), "conversation watcher");
  return true;
}

}  // namespace tenvora_remote_transport
