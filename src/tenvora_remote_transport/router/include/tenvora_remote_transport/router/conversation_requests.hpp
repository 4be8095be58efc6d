#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_transport/conversations/conversation_desk.hpp"
#include "tenvora_remote_transport/jobs/sidecar_task.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"

// The phone's requests that start a conversation or write into one of the desktop's.
namespace tenvora_remote_transport {

// "conversation.create": the task's record, "conversation.created" naming the new conversation
// (the task's local session), then the task itself, which runs `turn`.
boost::asio::awaitable<tenvora::Result<void>> create_conversation(
    RouteContext& context, const SidecarTurn& turn, const std::string& session_id,
    const tenvora_remote::protocol::ConversationCreate& request);

// "conversation.continue": unless the task is live or its record completed, the record, the
// delivery of the text to the agent server, and a monitor that follows the conversation until its
// turn is over. A refused or failed delivery is told to the phone as "task.failed".
boost::asio::awaitable<tenvora::Result<void>> continue_conversation(
    RouteContext& context, const ConversationDesk& desk, const std::string& session_id,
    const tenvora_remote::protocol::ConversationContinue& request);

}  // namespace tenvora_remote_transport
