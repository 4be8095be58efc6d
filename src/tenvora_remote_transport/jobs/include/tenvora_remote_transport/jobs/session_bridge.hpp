#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_transport/jobs/published_file.hpp"
#include "tenvora_remote_transport/jobs/sidecar_task.hpp"
#include "tenvora_remote_transport/link/route_wake.hpp"
#include "tenvora_remote_transport/link/timing.hpp"
#include "tenvora_remote_transport/sidecar/sidecar_session.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

namespace tenvora_remote {
class RemoteCore;
}

namespace tenvora_remote::artifact {
struct ArtifactPublisher;
}

namespace tenvora_remote_transport {

// The files a finished turn produced, in the order to announce them; each offer is forgotten
// unless its announcement is queued.
using TaskArtifacts =
    std::function<boost::asio::awaitable<std::vector<PublishedFile>>(const SidecarTask& task)>;

// Publishes a task's new files through the application's publisher.
TaskArtifacts publish_artifacts_with(
    std::shared_ptr<tenvora_remote::artifact::ArtifactPublisher> publisher,
    std::shared_ptr<tenvora_remote::RemoteCore> core);

struct SessionBridgeOptions {
  std::shared_ptr<tenvora_remote::RemoteCore> core;
  TransportTiming timing;
  TaskArtifacts artifacts;  // none: a turn publishes nothing
  SidecarOpener open;       // none: the agent server's real session socket
};

// Runs one turn on the agent server's session socket: the prompt out, everything the server
// streams back to the phone, the job's commands to the server, expired prompts answered. Success
// once the turn's last event is queued; an error when the turn could not be carried to its end.
boost::asio::awaitable<tenvora::Result<void>> run_sidecar_task_inner(
    std::shared_ptr<const SessionBridgeOptions> options, SidecarTask task,
    LocalTaskReceiver commands, RouteWake wake);

// The turn as a job calls it.
SidecarTurn make_sidecar_turn(SessionBridgeOptions options);

}  // namespace tenvora_remote_transport
