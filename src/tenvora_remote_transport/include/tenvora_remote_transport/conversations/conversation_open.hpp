#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_transport/router.hpp"
#include "tenvora_remote_transport/session_bridge.hpp"

namespace tenvora_remote_transport {

// Answers the phone's "conversation.open" with the page before its cursor, or with
// "conversation.unavailable" when the page cannot be read. A first page also starts a watcher
// that keeps the phone's view live; it is a live job of the route under the request id.
// `artifacts` publishes the conversation's files (none: none are).
boost::asio::awaitable<tenvora::Result<void>> answer_conversation_open(
    RouteContext& context, const std::string& session_id,
    const tenvora_remote::protocol::ConversationOpen& open, TaskArtifacts artifacts);

}  // namespace tenvora_remote_transport
