#include <functional>

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/core_calls.hpp"
#include "tenvora_remote_transport/link/link_rules.hpp"
#include "tenvora_remote_transport/link/pending_frames.hpp"

namespace tenvora_remote_transport {

using tenvora::fail;
using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;

boost::asio::awaitable<tenvora::Result<void>> send_next_pending(
    tenvora_remote::RemoteCore& core, const std::string& route_id, RelayConnection& connection,
    std::optional<std::uint64_t>& in_flight) {
  // Only the frame to send is copied, never the whole pending list.
  auto read = core.read_device(
      route_id, [&](const PersistedDevice& device) { return next_send(device, in_flight); });
  if (!read) co_return std::move(read).take_error();
  auto next = std::move(*read);
  if (!next) co_return std::move(next).take_error();
  if (next->kind == NextSend::Kind::Nothing) co_return tenvora::Result<void>();
  auto sending = connection.send_text(next->text);
  auto sent = co_await std::move(sending);
  if (next->kind == NextSend::Kind::Ack) {
    if (!sent) co_return fail(tenvora::ErrorKind::Closed, "Relay ACK send failed");
    co_return tenvora::Result<void>();
  }
  if (!sent) co_return fail(tenvora::ErrorKind::Closed, "Relay send failed");
  in_flight = next->sequence;
  co_return tenvora::Result<void>();
}

boost::asio::awaitable<tenvora::Result<void>> accept_outgoing(tenvora_remote::RemoteCore& core,
                                                              const std::string& route_id,
                                                              std::uint64_t sequence) {
  // Not synced before the next frame goes out: after a crash the released frame is sent again
  // with its sequence, which the relay and the phone already drop as a duplicate.
  co_return core.change_device_unsaved(route_id, [sequence](PersistedDevice& device) {
    return accept_outgoing_change(device, sequence);
  });
}

}  // namespace tenvora_remote_transport
