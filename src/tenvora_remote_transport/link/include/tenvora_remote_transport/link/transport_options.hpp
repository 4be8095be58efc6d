#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "tenvora_remote_transport/link/relay_link.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"
#include "tenvora_remote_transport/link/route_wake.hpp"
#include "tenvora_remote_transport/link/timing.hpp"
#include "tenvora_remote_transport/tasks/live_jobs.hpp"

namespace tenvora_remote_transport {

// What every route worker of the process shares.
struct TransportOptions {
  std::shared_ptr<RelayConnector> connector;
  Router router;
  TransportTiming timing;
  // The application's blocking pool; keychain reads go to the core's keychain threads instead.
  boost::asio::any_io_executor blocking;
  std::shared_ptr<WakeRegistry> wakes = std::make_shared<WakeRegistry>();
  std::shared_ptr<LiveJobs> live_jobs = std::make_shared<LiveJobs>();
};

}  // namespace tenvora_remote_transport
