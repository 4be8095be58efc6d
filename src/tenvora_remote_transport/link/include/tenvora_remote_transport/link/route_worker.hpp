#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <string>

#include "framework/async/spawn.hpp"
#include "tenvora_remote/service/route_worker.hpp"
#include "tenvora_remote_transport/link/live_jobs.hpp"
#include "tenvora_remote_transport/link/relay_link.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"
#include "tenvora_remote_transport/link/route_wake.hpp"
#include "tenvora_remote_transport/link/timing.hpp"

namespace fw {
class App;
}

namespace tenvora_remote_transport {

// What every route worker of the process shares.
struct TransportOptions {
  std::shared_ptr<RelayConnector> connector;
  Router router;
  TransportTiming timing;
  // Where keychain reads go, off the task threads.
  boost::asio::any_io_executor blocking;
  std::shared_ptr<WakeRegistry> wakes = std::make_shared<WakeRegistry>();
  std::shared_ptr<LiveJobs> live_jobs = std::make_shared<LiveJobs>();
};

// Starts the worker of one route on a strand of its own, once `previous` (the route's last
// worker) has ended; the handle stops it and tells when it has ended.
std::unique_ptr<tenvora_remote::RouteWorkerHandle> spawn_route_worker(
    const std::shared_ptr<const TransportOptions>& options,
    std::shared_ptr<tenvora_remote::RemoteCore> core, const std::string& route_id,
    const boost::asio::any_io_executor& executor, fw::JoinHandle previous = {});

// The spawner the remote service takes: every worker of the process shares `options`.
tenvora_remote::SpawnRouteWorker route_worker_spawner(
    std::shared_ptr<const TransportOptions> options);

}  // namespace tenvora_remote_transport
