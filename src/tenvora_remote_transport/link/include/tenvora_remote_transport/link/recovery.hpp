#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote_transport/tasks/live_jobs.hpp"
#include "tenvora_remote_transport/tasks/restart_report.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// Tasks cut short by a restart are reported to the phone as failed, once each.
namespace tenvora_remote_transport {

// The route's open tasks, except those whose job still runs in this process.
std::vector<InterruptedKey> interrupted_task_keys(tenvora_remote::RemoteCore& core,
                                                  const std::string& route_id,
                                                  const LiveJobs& live_jobs);

// Adds to `keys` the route's open tasks whose job has gone since the keys were taken (a job of an
// earlier worker, still unwinding when this one started, that ended without ending its record):
// nobody else would ever end them.
void look_again(tenvora_remote::RemoteCore& core, const std::string& route_id,
                const LiveJobs& live_jobs, std::vector<InterruptedKey>& keys);

// Queues the report of each key and ends its record; stops at the first failure, keeping that
// key and the rest for the next call. A key whose job runs by now (the phone started the task
// again since the keys were taken) is dropped unreported: its job ends the record.
boost::asio::awaitable<tenvora::Result<void>> recover_interrupted_tasks(
    tenvora_remote::RemoteCore& core, const std::string& route_id, const LiveJobs& live_jobs,
    std::vector<InterruptedKey>& keys);

}  // namespace tenvora_remote_transport
