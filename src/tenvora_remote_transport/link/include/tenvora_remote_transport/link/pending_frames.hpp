#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "tenvora/result.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// The route's own frames once the relay has taken them.
namespace tenvora_remote_transport {

// Releases the first pending frame, which the relay has taken: at once in memory, on disk with
// the next save.
tenvora::Result<void> release_outgoing(tenvora_remote::RemoteCore& core,
                                       const std::string& route_id, std::uint64_t sequence);
// The same for a caller on a task.
boost::asio::awaitable<tenvora::Result<void>> accept_outgoing(tenvora_remote::RemoteCore& core,
                                                              const std::string& route_id,
                                                              std::uint64_t sequence);

}  // namespace tenvora_remote_transport
