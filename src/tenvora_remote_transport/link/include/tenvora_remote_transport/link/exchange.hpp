#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote_transport/link/relay_link.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"

// The route worker's side of the frame exchange on one connection.
namespace tenvora_remote_transport {

// Sends the first pending frame unless one is in flight, else the acknowledgement of the last
// phone frame, else nothing.
boost::asio::awaitable<tenvora::Result<void>> send_next_pending(
    tenvora_remote::RemoteCore& core, const std::string& route_id, RelayConnection& connection,
    std::optional<std::uint64_t>& in_flight);

// Releases the first pending frame, which the relay has taken.
boost::asio::awaitable<tenvora::Result<void>> accept_outgoing(tenvora_remote::RemoteCore& core,
                                                              const std::string& route_id,
                                                              std::uint64_t sequence);

// One phone frame: opened, handed to the router, then counted. The value is the sequence to
// acknowledge. A refused event is counted without being handled; a frame not shown to be the
// phone's, or one whose handling failed here, is not counted and comes again.
boost::asio::awaitable<tenvora::Result<std::uint64_t>> receive_ciphertext(
    RouteContext& context, const Router& router,
    const tenvora_remote::protocol::CiphertextFrame& frame);

}  // namespace tenvora_remote_transport
