#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_transport/jobs/session_bridge.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"

namespace tenvora_remote_transport {

// The answer to "conversation.open": the page, or "conversation.unavailable" (the reason stays on
// the desktop) whose tombstone says the agent server no longer lists the conversation.
tenvora_remote::protocol::EventPayload conversation_open_answer(
    const tenvora_remote::protocol::ConversationOpen& open, tenvora::Result<SnapshotPage> page,
    std::uint64_t now_ms);

// Answers the phone's "conversation.open" with the page before its cursor, or with
// "conversation.unavailable" when the page cannot be read. A first page also starts a watcher
// that keeps the phone's view live; it is a live job of the route under the request id.
// `artifacts` publishes the conversation's files (none: none are).
boost::asio::awaitable<tenvora::Result<void>> answer_conversation_open(
    RouteContext& context, const std::string& session_id,
    const tenvora_remote::protocol::ConversationOpen& open, TaskArtifacts artifacts);

}  // namespace tenvora_remote_transport
