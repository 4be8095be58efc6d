#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "tenvora/result.hpp"
#include "tenvora_remote_transport/jobs/sidecar_task.hpp"
#include "tenvora_remote_transport/link/route_wake.hpp"
#include "tenvora_remote_transport/link/timing.hpp"
#include "tenvora_remote_transport/tasks/live_jobs.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// The job of one phone task, from its turn to the end of its record.
namespace tenvora_remote_transport {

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

}  // namespace tenvora_remote_transport
