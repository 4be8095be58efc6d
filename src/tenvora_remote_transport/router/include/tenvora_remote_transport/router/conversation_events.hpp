#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_transport/conversations/conversation_sidecar.hpp"
#include "tenvora_remote_transport/jobs/session_bridge.hpp"
#include "tenvora_remote_transport/jobs/sidecar_task.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"

// The phone's conversation events: the list, a conversation opened, one created, one continued.
namespace tenvora_remote_transport {

// The answer to a list request: the page as "conversation.list.snapshot", or
// "conversation.list.failed" whatever the page's error was (its text stays on this desktop).
tenvora_remote::protocol::EventPayload conversation_list_answer(
    const tenvora_remote::protocol::ConversationListRequest& request,
    const tenvora::Result<ConversationPage>& page, std::uint64_t now_ms);

// Starts a job that reads the requested page and answers on the request's session; once the
// answer is queued, a first-page request (even one answered with a failure) goes on as the list
// watcher of its session. The worker does not wait for the agent server.
boost::asio::awaitable<tenvora::Result<void>> answer_conversation_list_request(
    RouteContext& context, const std::string& session_id,
    const tenvora_remote::protocol::ConversationListRequest& request);

// The answer to "conversation.open": the page, or "conversation.unavailable" (the reason stays on
// the desktop) whose tombstone says the agent server no longer lists the conversation.
tenvora_remote::protocol::EventPayload conversation_open_answer(
    const tenvora_remote::protocol::ConversationOpen& open, tenvora::Result<SnapshotPage> page,
    std::uint64_t now_ms);

// Starts a job that answers the phone's "conversation.open" with the page before its cursor, or
// with "conversation.unavailable" when the page cannot be read or sent. A first page's job is a
// live job of the route under the request id from the start, and goes on as the watcher that
// keeps the phone's view live. `artifacts` publishes the conversation's files (none: none are).
// The worker does not wait for the agent server.
boost::asio::awaitable<tenvora::Result<void>> answer_conversation_open(
    RouteContext& context, const std::string& session_id,
    const tenvora_remote::protocol::ConversationOpen& open, TaskArtifacts artifacts);

// "conversation.create": the task's record, "conversation.created" naming the new conversation
// (the task's local session), then the task itself, which runs `turn`.
boost::asio::awaitable<tenvora::Result<void>> create_conversation(
    RouteContext& context, const SidecarTurn& turn, const std::string& session_id,
    const tenvora_remote::protocol::ConversationCreate& request);

// "conversation.continue": unless the task is live or its record completed, the record, then a
// live job that delivers the text to the agent server and follows the conversation until its
// turn is over. A refused or failed delivery is told to the phone as "task.failed"; content that
// cannot be delivered is refused before the agent server is asked anything.
boost::asio::awaitable<tenvora::Result<void>> continue_conversation(
    RouteContext& context, const ConversationSidecar& sidecar, const std::string& session_id,
    const tenvora_remote::protocol::ConversationContinue& request);

}  // namespace tenvora_remote_transport
