/*
 * Builds an event router that makes its turns and artifacts afresh from the context of the route,
 * around one shared publisher that may be null.
 */
#include "tenvora_remote_transport/router/sidecar_router.hpp"

#include "tenvora_remote_transport/jobs/session_bridge.hpp"
#include "tenvora_remote_transport/router/event_router.hpp"

namespace tenvora_remote_transport {

Router sidecar_router(std::shared_ptr<tenvora_remote::artifact::ArtifactPublisher> publisher) {
  TurnSource turns = [publisher](const RouteContext& context) {
    SessionBridgeOptions bridge;
    bridge.core = context.core;
    bridge.timing = context.timing;
    // With no publisher the bridge keeps its default artifacts. Both closures hold the shared
    // pointer, which keeps the publisher alive as long as they exist.
    if (publisher) bridge.artifacts = publish_artifacts_with(publisher, context.core);
    return make_sidecar_turn(std::move(bridge));
  };
  ArtifactSource artifacts = [publisher](const RouteContext& context) {
    return publisher ? publish_artifacts_with(publisher, context.core) : TaskArtifacts();
  };
  return event_router(std::move(turns), std::move(artifacts));
}

}  // namespace tenvora_remote_transport
