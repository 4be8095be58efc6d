#include "tenvora_remote/service/route_worker.hpp"

#include <atomic>

namespace tenvora_remote {

namespace {

// Holds no relay connection: the transport's workers take its place.
class IdleRouteWorker : public RouteWorkerHandle {
 public:
  void stop() override { stopped_ = true; }

 private:
  std::atomic<bool> stopped_{false};
};

}  // namespace

SpawnRouteWorker idle_route_workers() {
  return [](std::shared_ptr<RemoteCore>, const std::string&, fw::App&) {
    return std::make_unique<IdleRouteWorker>();
  };
}

}  // namespace tenvora_remote
