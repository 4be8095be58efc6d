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

DeviceChange count_change(const std::string& sender_key, const CiphertextFrame& frame) {
  return [&sender_key, &frame](PersistedDevice& d, std::vector<PersistedRemoteTask>&) {
    return record_incoming(d, sender_key, frame);
  };
}

// The first frame ever taken from the phone brings it this desktop's name and presence.
boost::asio::awaitable<void> greet(RouteContext& context) {
  auto& core = *context.core;
  auto metadata = queue_local_metadata_if_changed(core, context.route_id, context.own_wake);
  (void)co_await std::move(metadata);
  auto online = presence_event(core, tenvora_remote::protocol::DeviceOnline{});
  if (!online) co_return;
  auto queueing = queue_outgoing(core, context.route_id, *online, context.own_wake);
  (void)co_await std::move(queueing);
}

// By value: the job that holds the ticket outlives the frame's handling.
boost::asio::awaitable<Answered> deliver_late(LateAnswerSink sink, LateAnswer answer) {
  auto [told, hearing] = fw::oneshot<Answered>();
  WorkerInput input{WorkerInput::Answer{sink.number, std::move(answer), std::move(told)}};
  auto sending = sink.inbox.send(std::move(input));
  auto sent = co_await std::move(sending);
  if (!sent) co_return Answered::Nothing;
  auto hearing_back = hearing.receive();
  auto heard = co_await std::move(hearing_back);
  co_return heard ? *heard : Answered::Nothing;
}

// Seals the answer, or its refusal when the answer cannot be built; a full window fails the
// whole change.
tenvora::Result<Answered> seal_answer(RemoteCore& core, PersistedDevice& device,
                                      const tenvora::Result<RemoteEvent>& answer,
                                      const tenvora::Result<RemoteEvent>& refusal) {
  auto keys = core.route_keys(device);
  tenvora::Result<void> sealed = answer ? seal_and_append(device, *keys, *answer)
                                        : tenvora::fail(ErrorKind::Invalid, answer.error());
  if (sealed) return Answered::Answer;
  if (sealed.error_kind() == ErrorKind::Busy) return std::move(sealed).take_error();
  remote_transport_trace("refused_answer:" + sealed.error());
  sealed = refusal ? seal_and_append(device, *keys, *refusal)
                   : tenvora::fail(ErrorKind::Invalid, refusal.error());
  if (!sealed) return tenvora::fail(ErrorKind::Invalid, sealed.error());
  return Answered::Refusal;
}

}  // namespace

boost::asio::awaitable<tenvora::Result<Received>> route_ciphertext(RouteContext& context,
                                                                   const Router& router,
                                                                   const CiphertextFrame& frame,
                                                                   std::uint64_t routed_to,
                                                                   const LateAnswerSink* late) {
  auto& core = *context.core;
  // The pending frames play no part in taking a phone frame.
  auto device = core.read_device(context.route_id, tenvora_remote::without_frames);
  if (!device) co_return std::move(device).take_error();
  auto order = check_incoming_order(*device, frame, routed_to);
  if (!order) co_return std::move(order).take_error();
  if (*order == IncomingOrder::Duplicate) {
    const bool counted = frame.sequence <= device->last_incoming_sequence;
    co_return Received{std::nullopt, counted ? device->last_incoming_sequence : 0};
  }
  // Decided by the count, not the key: a first frame that failed after its key was kept is still
  // the first when it comes again.
  const bool first_frame = device->last_incoming_sequence == 0 && routed_to == 0;

  auto keys = core.route_keys(*device);
  auto opened = tenvora_remote::protocol::open_event(*keys, *device, frame);
  if (!opened && opened.error_kind() != ErrorKind::Refused) {
    co_return std::move(opened).take_error();
  }
  RoutedFrame routed{frame,
                     opened ? opened->sender_exchange_public_key : envelope_sender_key(frame),
                     opened ? opened->event.session_id : std::string(), first_frame, std::nullopt};

  // Replies sealed while the event is handled need the phone's key, so a first frame's key is
  // kept before the router runs; the rest is counted after it.
  if (!device->peer_exchange_public_key) {
    const std::string& sender_key = routed.sender_key;
    DeviceChange learn = [&sender_key](PersistedDevice& d, std::vector<PersistedRemoteTask>&) {
      if (!d.peer_exchange_public_key) d.peer_exchange_public_key = sender_key;
      return tenvora::Result<void>();
    };
    auto learning = save_change(context, std::move(learn));
    auto learned = co_await std::move(learning);
    if (!learned) co_return std::move(learned).take_error();
  }

  if (!opened) {
    remote_transport_trace("refused_event:" + opened.error());
    co_return Received{std::move(routed), 0};
  }
  bool later = false;
  if (late != nullptr) {
    context.answer_later = [&later, sink = *late]() -> AnswerTicket {
      later = true;
      return [sink](LateAnswer answer) { return deliver_late(sink, std::move(answer)); };
    };
  }
  auto routing = router(context, opened->event);
  auto done = co_await std::move(routing);
  context.answer_later = {};
  // An answer this desktop cannot build (kind Invalid) would fail the same way every time the
  // frame came again: like a refusal, it is counted.
  if (!done && done.error_kind() != ErrorKind::Refused && done.error_kind() != ErrorKind::Invalid) {
    co_return std::move(done).take_error();
  }
  if (!done) remote_transport_trace("refused_event:" + done.error());
  if (done && later) routed.awaits = late->number;
  co_return Received{std::move(routed), 0};
}

boost::asio::awaitable<tenvora::Result<void>> count_frame(RouteContext& context,
                                                          const RoutedFrame& routed) {
  auto counting = save_change(context, count_change(routed.sender_key, routed.frame));
  auto counted = co_await std::move(counting);
  if (!counted) co_return counted;
  if (routed.first_frame) {
    auto greeting = greet(context);
    co_await std::move(greeting);
  }
  co_return tenvora::Result<void>();
}

boost::asio::awaitable<tenvora::Result<Answered>> count_with_answer(RouteContext& context,
                                                                    const RoutedFrame& held,
                                                                    const LateAnswer& answer) {
  auto& core = *context.core;
  const auto answer_event = desktop_event(core, held.session_id, answer.answer);
  const auto refusal_event = desktop_event(core, held.session_id, answer.refusal);
  tenvora_remote::DeviceChange<Answered> both =
      [&](PersistedDevice& d, std::vector<PersistedRemoteTask>&) -> tenvora::Result<Answered> {
    auto sealed = seal_answer(core, d, answer_event, refusal_event);
    if (!sealed) return sealed;
    auto counted = record_incoming(d, held.sender_key, held.frame);
    if (!counted) return std::move(counted).take_error();
    return sealed;
  };
  auto saving = core.update_device<Answered>(context.route_id, std::move(both));
  auto saved = co_await std::move(saving);
  const ErrorKind failed = saved ? ErrorKind::Other : saved.error_kind();
  if (!saved && failed != ErrorKind::Busy && failed != ErrorKind::Invalid) co_return saved;
  // The relay's answers that free the window wait behind this frame: it is counted now, and the
  // job queues the answer once there is room. Neither the answer nor its refusal could be built:
  // counted too, as a refused event is, or it would fail the same way every time it came.
  const Answered outcome =
      saved ? *saved : (failed == ErrorKind::Busy ? Answered::Later : Answered::Nothing);
  if (!saved) {
    auto counting = save_change(context, count_change(held.sender_key, held.frame));
    auto counted = co_await std::move(counting);
    if (!counted) co_return std::move(counted).take_error();
  }
  if (held.first_frame) {
    auto greeting = greet(context);
    co_await std::move(greeting);
  }
  auto waking = context.own_wake.wake();
  co_await std::move(waking);
  co_return outcome;
}

boost::asio::awaitable<tenvora::Result<Answered>> queue_late_answer(RouteContext& context,
                                                                    const RoutedFrame& routed,
                                                                    const LateAnswer& answer) {
  auto& core = *context.core;
  const auto answer_event = desktop_event(core, routed.session_id, answer.answer);
  const auto refusal_event = desktop_event(core, routed.session_id, answer.refusal);
  tenvora_remote::DeviceChange<Answered> seal =
      [&](PersistedDevice& d, std::vector<PersistedRemoteTask>&) -> tenvora::Result<Answered> {
    return seal_answer(core, d, answer_event, refusal_event);
  };
  auto saving = core.update_device<Answered>(context.route_id, std::move(seal));
  auto saved = co_await std::move(saving);
  if (!saved && saved.error_kind() == ErrorKind::Busy) co_return Answered::Later;
  if (!saved && saved.error_kind() == ErrorKind::Invalid) co_return Answered::Nothing;
  if (!saved) co_return saved;
  auto waking = context.own_wake.wake();
  co_await std::move(waking);
  co_return saved;
}

}  // namespace tenvora_remote_transport
