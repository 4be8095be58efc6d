#include "desktop/remote_transport.hpp"

#include <tenvora_remote_transport/route_worker.hpp>

namespace tenvora_desktop {

tenvora_remote::SpawnRouteWorker relay_route_workers(fw::App& app) {
  auto options = std::make_shared<tenvora_remote_transport::TransportOptions>();
  options->blocking = app.runtime().blocking_executor();
  options->connector = tenvora_remote_transport::network_relay_connector(options->blocking);
  // Phone tasks are not handled on this desktop yet: each event is refused, counted and
  // acknowledged, so the link keeps moving.
  options->router = tenvora_remote_transport::refusing_router();
  return tenvora_remote_transport::route_worker_spawner(std::move(options));
}

}  // namespace tenvora_desktop
