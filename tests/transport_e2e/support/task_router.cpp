/*
 * Installs a task router whose turn source builds a new sidecar turn from the route context it is
 * given, passing on that route's core and timing.
 */
#include "support/task_router.hpp"

#include "tenvora_remote_transport/session_bridge.hpp"
#include "tenvora_remote_transport/task_router.hpp"

namespace transport_e2e {

using namespace tenvora_remote_transport;

void with_phone_tasks(TransportOptions& options) {
  options.router = task_router(TurnSource([](const RouteContext& context) {
    SessionBridgeOptions bridge;
    bridge.core = context.core;
    bridge.timing = context.timing;
    return make_sidecar_turn(std::move(bridge));
  }));
}

}  // namespace transport_e2e
