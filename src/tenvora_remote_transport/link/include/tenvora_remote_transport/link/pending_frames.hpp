#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote_transport/link/relay_link.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// The route worker's side of its own frames on one connection: one in flight at a time.
namespace tenvora_remote_transport {

// Sends the first pending frame unless one is in flight, else the acknowledgement of the last
// phone frame, else nothing.
boost::asio::awaitable<tenvora::Result<void>> send_next_pending(
    tenvora_remote::RemoteCore& core, const std::string& route_id, RelayConnection& connection,
    std::optional<std::uint64_t>& in_flight);

// Releases the first pending frame, which the relay has taken: at once in memory, on disk with
// the next save.
boost::asio::awaitable<tenvora::Result<void>> accept_outgoing(tenvora_remote::RemoteCore& core,
                                                              const std::string& route_id,
                                                              std::uint64_t sequence);

}  // namespace tenvora_remote_transport
