#include "support/phone_tasks.hpp"

#include "support/fixtures.hpp"
#include "tenvora_remote_transport/router/sidecar_router.hpp"

namespace transport_e2e {

namespace {

// The publisher with a scratch folder of its own, removed after it, as the application's lives
// under its state directory.
struct OwnedPublisher {
  remote_test::TempDir folder;
  std::shared_ptr<tenvora_remote::artifact::ArtifactPublisher> publisher;
};

}  // namespace

std::shared_ptr<tenvora_remote::artifact::ArtifactPublisher> with_phone_tasks(
    tenvora_remote_transport::TransportOptions& options,
    const std::optional<tenvora_remote::artifact::PublishLimits>& limits) {
  auto owned = std::make_shared<OwnedPublisher>();
  owned->publisher = tenvora_remote::artifact::make_artifact_publisher(
      options.blocking, owned->folder / "artifact-temp");
  std::shared_ptr<tenvora_remote::artifact::ArtifactPublisher> publisher;
  if (owned->publisher) publisher = {owned, owned->publisher.get()};
  if (publisher && limits) publisher->limits = *limits;
  options.router = tenvora_remote_transport::sidecar_router(publisher);
  return publisher;
}

}  // namespace transport_e2e
