#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/async/channel.hpp"
#include "framework/async/watch.hpp"
#include "tenvora_remote_transport/link/backoff.hpp"
#include "tenvora_remote_transport/link/link_record.hpp"
#include "tenvora_remote_transport/link/route_link.hpp"
#include "tenvora_remote_transport/link/transport_options.hpp"
#include "tenvora_remote_transport/link/worker_input.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"
#include "tenvora_remote_transport/tasks/restart_report.hpp"

#include "capability_read.hpp"

namespace tenvora_remote_transport {

// How a connection or an attempt ended, and what the worker does next.
enum class Next { Attempt, Stop, End };

// Everything one route worker owns; only its own task touches it.
struct Worker {
  std::shared_ptr<const TransportOptions> options;
  std::shared_ptr<tenvora_remote::RemoteCore> core;
  std::string route_id;
  fw::WatchReceiver<bool> stop;
  fw::Receiver<WorkerInput> inbox;
  fw::Sender<WorkerInput> inbox_sender;  // for the readers and the registry
  std::uint64_t registry_entry = 0;
  LocalTasks local_tasks;
  std::vector<InterruptedKey> interrupted;
  Backoff backoff;
  std::uint64_t connections = 0;
  // Numbers the phone frames held for a job's answer, across connections.
  std::uint64_t held_frames = 0;
  std::shared_ptr<bool> wake_marked = std::make_shared<bool>(false);
  // The failure of a phone frame that ended the last connection, to tell a frame that fails the
  // same way on every connection.
  std::optional<RouteLink::Failure> last_failure;
  // The route's link, which outlives each connection (see RouteLink).
  std::unique_ptr<LinkRecord> record;
  std::unique_ptr<RouteLink> link;
  CapabilityRead capability_read;

  const TransportTiming& timing() const { return options->timing; }
  fw::Clock& clock() const { return *options->timing.clock; }
  bool stop_requested() { return stop.get(); }
};

// Waits for the pause (in back-off seconds) or a stop; true when told to stop.
boost::asio::awaitable<bool> wait_or_stop(Worker& worker, std::uint32_t seconds);

// Forgets the route; false when that could not be saved (the worker then pauses and asks again).
boost::asio::awaitable<bool> forget_route(Worker& worker);

}  // namespace tenvora_remote_transport
