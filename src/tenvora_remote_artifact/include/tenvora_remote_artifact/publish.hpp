#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "framework/net/http_seam.hpp"
#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_artifact/local_artifact.hpp"
#include "tenvora_remote_artifact/offer_hold.hpp"
#include "tenvora_remote_artifact/publication_capability.hpp"
#include "tenvora_remote_artifact/publication_record.hpp"
#include "tenvora_remote_artifact/scratch_folder.hpp"

namespace tenvora_remote {
class RemoteCore;
}

namespace tenvora_remote::artifact {

inline constexpr std::uint64_t kListBodyLimit = 524'288;
inline constexpr std::uint64_t kRelayReplyLimit = 16'384;
inline constexpr std::size_t kMaxPublishedPerCall = 32;
inline constexpr std::uint64_t kArtifactLifetimeMs = 3'600'000;
inline constexpr int kAttemptsPerArtifact = 2;

// How long a silent peer may hold publishing.
struct PublishLimits {
  std::chrono::milliseconds list_time_limit{10'000};      // the agent server's usual limit
  std::chrono::milliseconds grant_time_limit{30'000};     // the relay client's limit
  std::chrono::milliseconds transfer_idle_limit{30'000};  // download and upload: no byte moved
};

// What publishing needs beside the remote core; one per process, shared by every publisher.
struct ArtifactPublisher {
  // The agent server; null when it could not be built.
  std::shared_ptr<fw::net::HttpSeam> local;
  std::shared_ptr<fw::net::HttpSeam> relay;
  PublishLimits limits;
  // Unix ms; the core's clock when empty. Tests set it for instants the clock cannot show.
  std::function<std::uint64_t()> clock;
  // Where the disk work runs (the downloaded pieces, sealing), so a large file does not hold a
  // task thread; inline when empty.
  std::optional<boost::asio::any_io_executor> blocking;
  // Where the temporary files go; the system's temporary directory when null.
  std::shared_ptr<ScratchFolder> scratch;
  PublicationRecord record;
};

// The publisher of the running application: one HTTP client for the agent server and the
// relay, the usual limits, the core's clock, the disk work on `blocking`, and its temporary
// files in `scratch_folder`, whose leftovers of an earlier run are removed on `blocking` at once.
// Nothing when the HTTP client cannot be set up.
std::shared_ptr<ArtifactPublisher> make_artifact_publisher(
    std::optional<boost::asio::any_io_executor> blocking, std::filesystem::path scratch_folder);

// Where a task's files come from and whom they are for.
struct PublishTarget {
  std::string route_id;
  std::string local_session_id;  // the agent server's session
  std::string session_id;        // the phone's session of the task
  std::string task_id;
};

// A published file, with its offer held until the caller queues its announcement.
struct PublishedArtifact {
  protocol::ArtifactCreated file;
  OfferHold offer;
};

// Publishes the session's new files to the route's phone, one after another: at most 32 per
// call, each offered once while its offer lasts. Never fails as a whole; a file that cannot be
// published is left out and tried again by a later call. Each offer is held from the moment it
// is made, so a call cut short, or a hold dropped before its announcement was queued, leaves the
// file to the next publication.
boost::asio::awaitable<std::vector<PublishedArtifact>> publish_task_artifacts(
    ArtifactPublisher& publisher, RemoteCore& core, PublishTarget target,
    std::uint64_t task_started_ms);

// Downloads, seals, grants and uploads one file, with a second attempt under a new id when the
// grant or the upload fails.
boost::asio::awaitable<tenvora::Result<protocol::ArtifactCreated>> publish_one(
    ArtifactPublisher& publisher, RemoteCore& core, const PublishTarget& target,
    const std::string& relay_origin, const LocalArtifact& artifact);
// The same within a publication whose files share one read of the capability.
boost::asio::awaitable<tenvora::Result<protocol::ArtifactCreated>> publish_one(
    ArtifactPublisher& publisher, RemoteCore& core, PublicationCapability& capability,
    const PublishTarget& target, const std::string& relay_origin, const LocalArtifact& artifact);

}  // namespace tenvora_remote::artifact
