#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/service/remote_core.hpp"

// The remote core's changes as the transport awaits them: one place that knows how the core
// saves, emits and reports.
namespace tenvora_remote_transport::core_calls {

boost::asio::awaitable<void> set_connected(tenvora_remote::RemoteCore& core,
                                           const std::string& route_id, bool connected);

// Saves what waits in memory only (released frames); a failure leaves it for the next save.
boost::asio::awaitable<void> save_releases(tenvora_remote::RemoteCore& core);

// True once the route is gone: its device, task records and capability.
boost::asio::awaitable<bool> expire_route_history(tenvora_remote::RemoteCore& core,
                                                  const std::string& route_id);

}  // namespace tenvora_remote_transport::core_calls
