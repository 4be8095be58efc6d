#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/state/persisted_state.hpp"
#include "tenvora_remote_transport/jobs/pending_prompts.hpp"
#include "tenvora_remote_transport/jobs/sidecar_task.hpp"
#include "tenvora_remote_transport/link/live_jobs.hpp"
#include "tenvora_remote_transport/link/local_tasks.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"
#include "tenvora_remote_transport/link/route_wake.hpp"
#include "tenvora_remote_transport/link/timing.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// The phone's tasks on this desktop: their records in remote.json and the life of their jobs.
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

// Ends a record; an open prompt is dropped without counting as answered.
void end_task_record(tenvora_remote::PersistedRemoteTask& record);

// end_task_record on the stored record, saved; "Remote task is unavailable" without one.
boost::asio::awaitable<tenvora::Result<void>> terminalize_remote_task(
    tenvora_remote::RemoteCore& core, const std::string& route_id, const std::string& session_id,
    const std::string& task_id);

// Everything the job of one phone task holds for its whole life.
struct SidecarJob {
  std::shared_ptr<tenvora_remote::RemoteCore> core;
  TransportTiming timing;
  SidecarTask task;
  LocalTaskReceiver commands;
  RouteWake wake;
  SidecarTurn turn;
  LiveJobs::Mark live;
};

// The body of a phone task's job: the turn, the failure report when the turn could not end
// itself, the end of the record (tried again until saved or the route is gone), the busy mark
// cleared and "device.online".
boost::asio::awaitable<void> run_sidecar_task(SidecarJob job);

// Starts the job of a phone task unless it is live or its record completed; with four live jobs
// answers "desktop_busy", with 256 open records "remote_capacity_reached". Without a given
// local session id the task's own is derived.
boost::asio::awaitable<tenvora::Result<void>> start_remote_task(
    RouteContext& context, const SidecarTurn& turn, std::optional<std::string> local_session,
    const std::string& session_id, const std::string& task_id, const std::string& content);

}  // namespace tenvora_remote_transport
