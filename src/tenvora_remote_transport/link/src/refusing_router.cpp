#include "tenvora_remote_transport/link/route_context.hpp"

namespace tenvora_remote_transport {

Router refusing_router() {
  return [](RouteContext&, const tenvora_remote::protocol::RemoteEvent& event)
             -> boost::asio::awaitable<tenvora::Result<void>> {
    co_return tenvora::fail(
        tenvora::ErrorKind::Refused,
        "Remote event is not handled by this desktop: " + std::string(event.payload.event_type()));
  };
}

}  // namespace tenvora_remote_transport
