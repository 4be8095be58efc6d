#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote/state/persisted_state.hpp"
#include "tenvora_remote_transport/conversations/continue_monitor_state.hpp"
#include "tenvora_remote_transport/conversations/conversation_sidecar.hpp"
#include "tenvora_remote_transport/link/route_wake.hpp"
#include "tenvora_remote_transport/link/timing.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"
#include "tenvora_remote_transport/sidecar/desktop_inbox.hpp"
#include "tenvora_remote_transport/tasks/live_jobs.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// Following a desktop conversation that the phone wrote into, until its turn is over.
namespace tenvora_remote_transport {

// Everything a continuation monitor holds for its whole life.
struct ContinueMonitor {
  std::shared_ptr<tenvora_remote::RemoteCore> core;
  TransportTiming timing;
  ConversationSidecar sidecar;
  ContinuationKeys keys;
  // The conversation's messages just before the delivery; none when they could not be read.
  std::optional<std::string> messages_before;
  LocalTaskReceiver commands;
  RouteWake wake;
  LiveJobs::Mark live;
};

// Starts the monitor as a task of its own on `executor`: a page of the conversation every tick
// while the phone is connected, its prompts forwarded, the phone's answers taken to the inbox,
// then the closing files, the outcome (sent until it is queued or the route is gone), the end of
// the record and a fresh list page. A record ended by someone else makes the outcome
// "conversation_continue_failed", sent once. Once its command channel closes (its worker has
// ended) it ends at once, sends nothing more and leaves the record to the next worker's recovery.
void spawn_conversation_continue_monitor(const boost::asio::any_io_executor& executor,
                                         ContinueMonitor monitor);

}  // namespace tenvora_remote_transport
