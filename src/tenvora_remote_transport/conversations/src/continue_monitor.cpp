/*
 * Hands a continuation over to the shared conversation follower: its core, timing, keys, command
 * channel and wake are moved into a FollowedConversation, and monitor_conversation is started on
 * the given executor with it.
 */
#include "tenvora_remote_transport/conversations/continue_monitor.hpp"

#include "framework/async/spawn.hpp"
#include "tenvora_remote_transport/conversations/conversation_follower.hpp"

namespace tenvora_remote_transport {

void spawn_conversation_continue_monitor(const boost::asio::any_io_executor& executor,
                                         ContinueMonitor monitor) {
  FollowedConversation followed{std::move(monitor.core),
                                std::move(monitor.timing),
                                std::move(monitor.sidecar),
                                std::move(monitor.keys.route_id),
                                std::move(monitor.keys.session_id),
                                std::move(monitor.keys.task_id),
                                std::move(monitor.keys.conversation_id),
                                std::move(monitor.commands),
                                std::move(monitor.wake)};
  // The creation time is a number, so it can still be read here although the strings beside it in
  // the keys have been moved out above.
  auto body = monitor_conversation(std::move(followed), monitor.keys.created_at_ms,
                                   std::move(monitor.messages_before), std::move(monitor.live));
  fw::spawn(executor, std::move(body), "conversation continuation");
}

}  // namespace tenvora_remote_transport
