/*
 * Builds a task router whose turns each get a new sidecar bridge configured from the route's core
 * and timing. The callback shares ownership of the publisher, keeping it alive as long as the
 * router holds the callback.
 */
#include "tenvora_remote_transport/agent_server_router.hpp"

#include "tenvora_remote_transport/session_bridge.hpp"
#include "tenvora_remote_transport/task_router.hpp"

namespace tenvora_remote_transport {

Router agent_server_router(std::shared_ptr<tenvora_remote::artifact::ArtifactPublisher> publisher) {
  return task_router(TurnSource([publisher = std::move(publisher)](const RouteContext& context) {
    SessionBridgeOptions bridge;
    bridge.core = context.core;
    bridge.timing = context.timing;
    if (publisher) bridge.artifacts = publish_artifacts_with(publisher, context.core);
    return make_sidecar_turn(std::move(bridge));
  }));
}

}  // namespace tenvora_remote_transport
