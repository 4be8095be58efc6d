#pragma once

#include <memory>
#include <optional>

#include "tenvora_remote_artifact/publish.hpp"
#include "tenvora_remote_transport/link/route_worker.hpp"

namespace transport_e2e {

// Phone tasks handled as the application handles them: its router, whose jobs run their turns
// on the agent server's session socket and publish the files they wrote; `limits` shortens the
// publisher's time limits. -> the publisher, whose record a test may look into.
std::shared_ptr<tenvora_remote::artifact::ArtifactPublisher> with_phone_tasks(
    tenvora_remote_transport::TransportOptions& options,
    const std::optional<tenvora_remote::artifact::PublishLimits>& limits = std::nullopt);

}  // namespace transport_e2e
