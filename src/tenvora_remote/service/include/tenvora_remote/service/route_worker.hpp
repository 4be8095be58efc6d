#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/async/spawn.hpp"

namespace fw {
class App;
}

namespace tenvora_remote {

class RemoteCore;

// The stop handle of one route's relay connection worker; stop() only signals and returns.
class RouteWorkerHandle {
 public:
  virtual ~RouteWorkerHandle() = default;
  virtual void stop() = 0;
  // Ends when the worker has ended; a worker that never ran counts as ended.
  virtual fw::JoinHandle joined() const { return {}; }
};

// Starts the worker of one route; must not block.
using SpawnRouteWorker = std::function<std::unique_ptr<RouteWorkerHandle>(
    std::shared_ptr<RemoteCore> core, const std::string& route_id, fw::App& app)>;

// Until the relay transport exists: workers that hold no connection at all. They only exist
// in the table and record that they were told to stop.
SpawnRouteWorker idle_route_workers();

}  // namespace tenvora_remote
