#include "support/task_router.hpp"

#include "tenvora_remote_transport/session_bridge.hpp"
#include "tenvora_remote_transport/task_router.hpp"

namespace transport_e2e {

using namespace tenvora_remote_transport;

namespace {

// The bridge is made at the first turn, when the service and its core exist.
boost::asio::awaitable<tenvora::Result<void>> bridge_turn(std::shared_ptr<E2eHost::CoreSlot> slot,
                                                          TransportTiming timing, SidecarTask task,
                                                          LocalTaskReceiver commands,
                                                          RouteWake wake) {
  SessionBridgeOptions bridge;
  bridge.core = slot->core;
  bridge.timing = std::move(timing);
  auto inner = make_sidecar_turn(std::move(bridge));
  auto run = inner(std::move(task), std::move(commands), std::move(wake));
  co_return co_await std::move(run);
}

}  // namespace

void with_phone_tasks(TransportOptions& options, const std::shared_ptr<E2eHost::CoreSlot>& slot) {
  SidecarTurn turn = [slot, timing = options.timing](SidecarTask task, LocalTaskReceiver commands,
                                                     RouteWake wake) {
    return bridge_turn(slot, timing, std::move(task), std::move(commands), std::move(wake));
  };
  options.router = task_router(std::move(turn));
}

}  // namespace transport_e2e
