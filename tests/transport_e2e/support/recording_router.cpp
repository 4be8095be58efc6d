/*
 * Supplies a router that appends each "task.create" content to a shared record under its mutex and
 * answers other events with a Refused error. The closure shares ownership of the record, and the
 * lock is never held across a suspension.
 */
#include "support/recording_router.hpp"

#include <variant>

namespace transport_e2e {

using tenvora_remote::protocol::RemoteEvent;
using tenvora_remote::protocol::TaskCreate;

tenvora_remote_transport::Router recording_router(std::shared_ptr<Routed> routed) {
  return [routed](tenvora_remote_transport::RouteContext&,
                  const RemoteEvent& event) -> boost::asio::awaitable<tenvora::Result<void>> {
    const auto* create = std::get_if<TaskCreate>(&event.payload.value);
    if (create == nullptr)
      co_return tenvora::fail(tenvora::ErrorKind::Refused, "not a numbered phone event");
    std::lock_guard lock(routed->mutex);
    routed->contents.push_back(create->content);
    co_return tenvora::Result<void>();
  };
}

}  // namespace transport_e2e
