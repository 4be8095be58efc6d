#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"

namespace tenvora_remote_transport {

// Queues a reply to the phone event being handled. Room in the window is never a reason to leave
// the phone's frame uncounted: the relay's answers that free the window wait behind that frame on
// the link. So a reply that finds the window full goes to a job of its own, which queues it once
// there is room, and the handling goes on as if it had been queued.
boost::asio::awaitable<tenvora::Result<void>> send_reply(
    RouteContext& context, const std::string& session_id,
    tenvora_remote::protocol::EventPayload payload);

}  // namespace tenvora_remote_transport
