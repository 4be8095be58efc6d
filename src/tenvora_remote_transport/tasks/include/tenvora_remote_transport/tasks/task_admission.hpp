#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/state/persisted_state.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// A phone task's record in remote.json: admitted once, within the route's limit.
namespace tenvora_remote_transport {

inline constexpr std::size_t kTaskRecordsPerRoute = 256;
inline constexpr const char* kTooManyTaskRecords = "too many Remote task records";

// "remote_" and 22 characters, the same for the same three ids: the agent-server session of a
// phone task.
std::string local_session_id(std::string_view route_id, std::string_view session_id,
                             std::string_view task_id);

// The record of (route, session, task): its created_at_ms while it is open, nothing once it is
// completed; a new record is appended when there is none. When the route already holds 256
// records the oldest completed ones make room; when all are open it fails with kind Busy.
tenvora::Result<std::optional<std::uint64_t>> admit_task_record(
    std::vector<tenvora_remote::PersistedRemoteTask>& tasks, const std::string& route_id,
    const std::string& session_id, const std::string& task_id, const std::string& local_session_id,
    std::uint64_t now_ms);

// admit_task_record, saved before it counts.
boost::asio::awaitable<tenvora::Result<std::optional<std::uint64_t>>> persist_remote_task_record(
    tenvora_remote::RemoteCore& core, const std::string& route_id, const std::string& session_id,
    const std::string& task_id, const std::string& local_session_id);

}  // namespace tenvora_remote_transport
