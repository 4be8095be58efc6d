#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"

namespace tenvora_remote_transport {

inline constexpr const char* kConversationListUnavailable = "conversation_list_unavailable";

// The answer to a list request: the page as "conversation.list.snapshot", or
// "conversation.list.failed" whatever the page's error was (its text stays on this desktop).
tenvora_remote::protocol::EventPayload conversation_list_answer(
    const tenvora_remote::protocol::ConversationListRequest& request,
    const tenvora::Result<ConversationPage>& page, std::uint64_t now_ms);

// Reads the requested page and answers on the request's session; once the answer is queued, a
// first-page request (even one answered with a failure) starts the list watcher of its session.
// A failed send is the error, and then nothing starts.
boost::asio::awaitable<tenvora::Result<void>> answer_conversation_list_request(
    RouteContext& context, const std::string& session_id,
    const tenvora_remote::protocol::ConversationListRequest& request);

}  // namespace tenvora_remote_transport
