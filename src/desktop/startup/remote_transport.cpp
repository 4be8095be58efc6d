#include "desktop/remote_transport.hpp"

#include <tenvora_remote_transport/route_worker.hpp>
#include <tenvora_remote_transport/task_router.hpp>

namespace tenvora_desktop {

namespace {

// Where a phone task's turn meets the local agent server. The session bridge plugs in here; until
// it does, a turn cannot run and the phone is told its task could not continue.
tenvora_remote_transport::SidecarTurn agent_server_turn() {
  return [](tenvora_remote_transport::SidecarTask, tenvora_remote_transport::LocalTaskReceiver,
            tenvora_remote_transport::RouteWake)
             -> boost::asio::awaitable<tenvora::Result<void>> {
    co_return tenvora::fail("Phone tasks cannot reach the agent server yet");
  };
}

}  // namespace

tenvora_remote::SpawnRouteWorker relay_route_workers(fw::App& app) {
  auto options = std::make_shared<tenvora_remote_transport::TransportOptions>();
  options->blocking = app.runtime().blocking_executor();
  options->connector = tenvora_remote_transport::network_relay_connector(options->blocking);
  options->router = tenvora_remote_transport::task_router(agent_server_turn());
  return tenvora_remote_transport::route_worker_spawner(std::move(options));
}

}  // namespace tenvora_desktop
