#include "tenvora_remote_transport/link/pending_frames.hpp"

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/link_rules.hpp"

namespace tenvora_remote_transport {

tenvora::Result<void> release_outgoing(tenvora_remote::RemoteCore& core,
                                       const std::string& route_id, std::uint64_t sequence) {
  // Not synced before the next frame goes out: after a crash the released frame is sent again
  // with its sequence, which the relay and the phone already drop as a duplicate.
  return core.change_device_unsaved(route_id, [sequence](tenvora_remote::PersistedDevice& device) {
    return accept_outgoing_change(device, sequence);
  });
}

boost::asio::awaitable<tenvora::Result<void>> accept_outgoing(tenvora_remote::RemoteCore& core,
                                                              const std::string& route_id,
                                                              std::uint64_t sequence) {
  co_return release_outgoing(core, route_id, sequence);
}

}  // namespace tenvora_remote_transport
