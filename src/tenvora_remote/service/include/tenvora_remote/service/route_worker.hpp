#pragma once

#include <functional>
#include <memory>
#include <string>

#include <framework/async/spawn.hpp>

namespace fw {
class App;
}

namespace tenvora_remote {

class RemoteCore;

// The stop handle of one route's relay connection worker: stop() only signals and returns;
// ended() is the worker's task, which ends after it has let go of everything.
class RouteWorkerHandle {
 public:
  virtual ~RouteWorkerHandle() = default;
  virtual void stop() = 0;
  virtual fw::JoinHandle ended() const = 0;
};

// Starts the worker of one route; must not block. The worker starts its work only once
// `previous` (the route's last worker) has ended, so two workers of a route never overlap.
using SpawnRouteWorker = std::function<std::unique_ptr<RouteWorkerHandle>(
    std::shared_ptr<RemoteCore> core, const std::string& route_id, fw::App& app,
    fw::JoinHandle previous)>;

// Workers that hold no connection (the service's default, for a core without a relay link, and
// tests that keep routes offline). Each is a task that waits for its predecessor, then for its
// stop signal.
SpawnRouteWorker idle_route_workers();

}  // namespace tenvora_remote
