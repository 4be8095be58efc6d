#pragma once

#include <memory>

#include "tenvora_remote_transport/link/route_context.hpp"

namespace tenvora_remote::artifact {
class ArtifactPublisher;
}

namespace tenvora_remote_transport {

// The application's router: each phone task runs its turn on the local agent server's session
// socket with the route's core and timing, and the files it wrote reach the phone through
// `publisher` (none when the publisher could not be made).
Router sidecar_router(std::shared_ptr<tenvora_remote::artifact::ArtifactPublisher> publisher);

}  // namespace tenvora_remote_transport
