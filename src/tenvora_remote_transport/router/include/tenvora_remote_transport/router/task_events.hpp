#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_transport/jobs/sidecar_task.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"

// The phone's task events.
namespace tenvora_remote_transport {

// "task.create": the task's job runs `turn`, unless it runs already or its record completed.
boost::asio::awaitable<tenvora::Result<void>> create_task(
    RouteContext& context, const SidecarTurn& turn, const std::string& session_id,
    const tenvora_remote::protocol::TaskCreate& create);

// "task.cancel": the live job is asked to stop; handled whatever it answers.
boost::asio::awaitable<tenvora::Result<void>> cancel_task(
    RouteContext& context, const std::string& session_id,
    const tenvora_remote::protocol::TaskCancel& cancel);

}  // namespace tenvora_remote_transport
