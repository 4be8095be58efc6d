#include "desktop/remote_transport.hpp"

#include <tenvora_remote_transport/route_worker.hpp>
#include <tenvora_remote_transport/session_bridge.hpp>
#include <tenvora_remote_transport/task_router.hpp>

namespace tenvora_desktop {

namespace {

// A phone task's turn runs on the local agent server's session socket, with the route's core and
// timing. The task's files are not published yet: the bridge's artifact seam stays empty.
tenvora_remote_transport::SidecarTurn agent_server_turn(
    const tenvora_remote_transport::RouteContext& context) {
  tenvora_remote_transport::SessionBridgeOptions bridge;
  bridge.core = context.core;
  bridge.timing = context.timing;
  return tenvora_remote_transport::make_sidecar_turn(std::move(bridge));
}

}  // namespace

tenvora_remote::SpawnRouteWorker relay_route_workers(fw::App& app) {
  auto options = std::make_shared<tenvora_remote_transport::TransportOptions>();
  options->blocking = app.runtime().blocking_executor();
  options->connector = tenvora_remote_transport::network_relay_connector(options->blocking);
  options->router = tenvora_remote_transport::task_router(
      tenvora_remote_transport::TurnSource(agent_server_turn));
  return tenvora_remote_transport::route_worker_spawner(std::move(options));
}

}  // namespace tenvora_desktop
