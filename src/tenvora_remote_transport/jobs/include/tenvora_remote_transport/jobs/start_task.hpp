#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote_transport/jobs/sidecar_task.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// A phone task's job started, unless it runs already or the desktop is full.
namespace tenvora_remote_transport {

// Starts the job of a phone task unless it is live or its record completed; with four live jobs
// answers "desktop_busy", with 256 open records "remote_capacity_reached". Without a given
// local session id the task's own is derived.
boost::asio::awaitable<tenvora::Result<void>> start_remote_task(
    RouteContext& context, const SidecarTurn& turn, std::optional<std::string> local_session,
    const std::string& session_id, const std::string& task_id, const std::string& content);

// start_remote_task for a task whose record the caller has just saved: `admitted` is what that
// save reported (the record's created_at_ms while open, none once completed), so the record is
// not saved a second time.
boost::asio::awaitable<tenvora::Result<void>> start_recorded_task(
    RouteContext& context, const SidecarTurn& turn, const std::string& local_session,
    const std::string& session_id, const std::string& task_id, const std::string& content,
    std::optional<std::uint64_t> admitted);

}  // namespace tenvora_remote_transport
