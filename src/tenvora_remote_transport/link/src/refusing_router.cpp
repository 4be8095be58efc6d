/*
 * Turns remote events away: the router answers each event with a Refused error that names the
 * event type, and leaves the route context untouched. The other function gives a Refused error
 * with fixed text.
 */
#include "tenvora_remote_transport/link/refusing_router.hpp"

namespace tenvora_remote_transport {

tenvora::Error not_accepted() {
  return tenvora::fail(tenvora::ErrorKind::Refused, "Remote event is not accepted by desktop");
}

Router refusing_router() {
  return [](RouteContext&, const tenvora_remote::protocol::RemoteEvent& event)
             -> boost::asio::awaitable<tenvora::Result<void>> {
    co_return tenvora::fail(
        tenvora::ErrorKind::Refused,
        "Remote event is not handled by this desktop: " + std::string(event.payload.event_type()));
  };
}

}  // namespace tenvora_remote_transport
