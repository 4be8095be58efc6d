#include <functional>
#include <span>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/envelope.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/core_calls.hpp"
#include "tenvora_remote_transport/link/incoming.hpp"
#include "tenvora_remote_transport/link/link_rules.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/link/trace.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;
using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;
using tenvora_remote::protocol::CiphertextFrame;
using DeviceChange =
    std::function<tenvora::Result<void>(PersistedDevice&, std::vector<PersistedRemoteTask>&)>;

namespace {

// The sender's exchange key as the envelope's header states it; read only once the signature
// over it checked out.
std::string envelope_sender_key(const CiphertextFrame& frame) {
  // The first 48 characters are the first 36 bytes: the magic and the key.
  auto head = tenvora_remote::b64_decode(std::string_view(frame.ciphertext).substr(0, 48));
  if (!head || head->size() < 36) return {};
  return tenvora_remote::b64_encode(std::span<const std::uint8_t>(*head).subspan(4, 32));
}

boost::asio::awaitable<tenvora::Result<void>> save_change(RouteContext& context,
                                                          DeviceChange change) {
  auto update = context.core->update_device(context.route_id, std::move(change));
  auto saved = co_await std::move(update);
  co_return saved;
}

}  // namespace

boost::asio::awaitable<tenvora::Result<std::uint64_t>> receive_ciphertext(
    RouteContext& context, const Router& router, const CiphertextFrame& frame) {
  auto& core = *context.core;
  auto device = core.device(context.route_id);
  if (!device) co_return std::move(device).take_error();
  auto order = check_incoming_order(*device, frame);
  if (!order) co_return std::move(order).take_error();
  if (*order == IncomingOrder::Duplicate) co_return device->last_incoming_sequence;
  const bool first_frame = !device->peer_exchange_public_key;

  auto keys = core.route_keys(*device);
  auto opened = tenvora_remote::protocol::open_event(*keys, *device, frame);
  if (!opened && opened.error_kind() != ErrorKind::Refused) {
    co_return std::move(opened).take_error();
  }
  const std::string sender_key =
      opened ? opened->sender_exchange_public_key : envelope_sender_key(frame);

  // Replies sealed while the event is handled need the phone's key, so a first frame's key is
  // kept before the router runs; the rest is counted after it.
  if (first_frame) {
    DeviceChange learn = [&sender_key](PersistedDevice& d, std::vector<PersistedRemoteTask>&) {
      if (!d.peer_exchange_public_key) d.peer_exchange_public_key = sender_key;
      return tenvora::Result<void>();
    };
    auto learning = save_change(context, std::move(learn));
    auto learned = co_await std::move(learning);
    if (!learned) co_return std::move(learned).take_error();
  }

  if (opened) {
    auto routing = router(context, opened->event);
    auto routed = co_await std::move(routing);
    if (!routed && routed.error_kind() != ErrorKind::Refused) {
      co_return std::move(routed).take_error();
    }
    if (!routed) remote_transport_trace("refused_event:" + routed.error());
  } else {
    remote_transport_trace("refused_event:" + opened.error());
  }

  DeviceChange count = [&sender_key, &frame](PersistedDevice& d,
                                             std::vector<PersistedRemoteTask>&) {
    return record_incoming(d, sender_key, frame);
  };
  auto counting = save_change(context, std::move(count));
  auto counted = co_await std::move(counting);
  if (!counted) co_return std::move(counted).take_error();

  if (first_frame) {
    auto metadata = queue_local_metadata_if_changed(core, context.route_id, context.own_wake);
    (void)co_await std::move(metadata);
    auto online = presence_event(core, tenvora_remote::protocol::DeviceOnline{});
    if (online) {
      auto queueing = queue_outgoing(core, context.route_id, *online, context.own_wake);
      (void)co_await std::move(queueing);
    }
  }
  co_return frame.sequence;
}

}  // namespace tenvora_remote_transport
