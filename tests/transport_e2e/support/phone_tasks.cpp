#include "support/phone_tasks.hpp"

#include "tenvora_remote_transport/router/sidecar_router.hpp"

namespace transport_e2e {

std::shared_ptr<tenvora_remote::artifact::ArtifactPublisher> with_phone_tasks(
    tenvora_remote_transport::TransportOptions& options,
    const std::optional<tenvora_remote::artifact::PublishLimits>& limits) {
  auto publisher = tenvora_remote::artifact::make_artifact_publisher(options.blocking);
  if (publisher && limits) publisher->limits = *limits;
  options.router = tenvora_remote_transport::sidecar_router(publisher);
  return publisher;
}

}  // namespace transport_e2e
