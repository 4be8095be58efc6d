#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"

// The phone's presence, its description of itself and its own revocation.
namespace tenvora_remote_transport {

// The platform the stored device keeps for what the phone names: one the state file admits, else
// "unknown".
std::string stored_platform(const std::string& platform);

boost::asio::awaitable<void> note_online(RouteContext& context);
boost::asio::awaitable<void> note_offline(RouteContext& context);
boost::asio::awaitable<void> note_busy(RouteContext& context);

boost::asio::awaitable<tenvora::Result<void>> store_device_metadata(
    RouteContext& context, const tenvora_remote::protocol::DeviceMetadata& metadata);

// Marks the route disconnected when the revocation names this phone's key; any other is refused.
boost::asio::awaitable<tenvora::Result<void>> note_revocation(
    RouteContext& context, const tenvora_remote::protocol::DeviceRevoked& revoked);

}  // namespace tenvora_remote_transport
