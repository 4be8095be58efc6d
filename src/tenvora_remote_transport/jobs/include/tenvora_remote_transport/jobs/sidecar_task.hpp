#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote_transport/link/route_wake.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

namespace tenvora_remote_transport {

// One phone task's turn on the local agent server, as its job hands it over.
struct SidecarTask {
  std::string route_id;
  std::string task_id;
  std::string remote_session_id;
  std::string local_session_id;
  std::string content;
  std::uint64_t started_at_ms = 0;
  // The phone frame that asked for the task, when it is counted with the replies that announce
  // the task ("conversation.created", "device.busy"); 0 when none is. Nothing of the task goes
  // out before that count is saved.
  std::uint64_t asked_by_frame = 0;
};

// Carries one turn to its end: success once the turn's terminal event is queued for the phone,
// an error when the turn could not be run or followed to its end (nothing terminal was sent).
// Serves the job's commands meanwhile.
using SidecarTurn = std::function<boost::asio::awaitable<tenvora::Result<void>>(
    SidecarTask task, LocalTaskReceiver commands, RouteWake wake)>;

}  // namespace tenvora_remote_transport
