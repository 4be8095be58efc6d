#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"

// The route worker's side of a phone frame on one connection.
namespace tenvora_remote_transport {

// One phone frame: opened, handed to the router, then counted. The value is the sequence to
// acknowledge. A refused event is counted without being handled; a frame not shown to be the
// phone's, or one whose handling failed here, is not counted and comes again.
boost::asio::awaitable<tenvora::Result<std::uint64_t>> receive_ciphertext(
    RouteContext& context, const Router& router,
    const tenvora_remote::protocol::CiphertextFrame& frame);

}  // namespace tenvora_remote_transport
