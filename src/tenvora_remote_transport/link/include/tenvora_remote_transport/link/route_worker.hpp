#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <string>

#include "framework/async/spawn.hpp"
#include "tenvora_remote/service/route_worker.hpp"
#include "tenvora_remote_transport/link/transport_options.hpp"

namespace fw {
class App;
}

namespace tenvora_remote_transport {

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
