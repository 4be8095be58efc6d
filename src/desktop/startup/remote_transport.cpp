/*
 * Assembles the options for the remote route workers, a relay connector and a router that
 * publishes artifacts through a folder under the state directory, and returns the spawner built
 * from them.
 */
#include "desktop/remote_transport.hpp"

#include <tenvora_remote_artifact/publish.hpp>
#include "desktop/launch.hpp"
#include "tenvora_remote_transport/link/relay_connector.hpp"
#include "tenvora_remote_transport/link/route_worker.hpp"
#include "tenvora_remote_transport/router/sidecar_router.hpp"

namespace tenvora_desktop {

tenvora_remote::SpawnRouteWorker relay_route_workers(fw::App& app) {
  auto options = std::make_shared<tenvora_remote_transport::TransportOptions>();
  // Set before the rest, as the connector and the artifact publisher are both made from it.
  options->blocking = app.runtime().blocking_executor();
  options->connector = tenvora_remote_transport::network_relay_connector(options->blocking);
  options->router =
      tenvora_remote_transport::sidecar_router(tenvora_remote::artifact::make_artifact_publisher(
          options->blocking, state_dir() / "artifact-temp"));
  return tenvora_remote_transport::route_worker_spawner(std::move(options));
}

}  // namespace tenvora_desktop
