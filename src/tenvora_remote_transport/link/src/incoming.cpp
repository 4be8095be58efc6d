#include "tenvora_remote_transport/link/incoming.hpp"

#include <functional>
#include <span>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/envelope.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/link_rules.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/link/trace.hpp"
#include "tenvora_remote_transport/tasks/task_ends.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;
using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;
using tenvora_remote::protocol::CiphertextFrame;
using tenvora_remote::protocol::RouteKeys;

namespace {

// The sender's exchange key as the envelope's header states it; read only once the signature
// over it checked out.
std::string envelope_sender_key(const CiphertextFrame& frame) {
  // The first 48 characters are the first 36 bytes: the magic and the key.
  auto head = tenvora_remote::b64_decode(std::string_view(frame.ciphertext).substr(0, 48));
  if (!head || head->size() < 36) return {};
  return tenvora_remote::b64_encode(std::span<const std::uint8_t>(*head).subspan(4, 32));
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
  WorkerInput input{HandedAnswer{sink.number, std::move(answer), std::move(told)}};
  auto sending = sink.inbox.send(std::move(input));
  auto sent = co_await std::move(sending);
  if (!sent) co_return Answered::Nothing;
  auto hearing_back = hearing.receive();
  auto heard = co_await std::move(hearing_back);
  co_return heard ? *heard : Answered::Nothing;
}

// Seals one event; a full window fails the whole change, anything else only leaves it out.
tenvora::Result<bool> seal_one(PersistedDevice& device, const RouteKeys& keys,
                               const tenvora::Result<RemoteEvent>& event) {
  tenvora::Result<void> sealed = event ? seal_and_append(device, keys, *event)
                                       : tenvora::fail(ErrorKind::Invalid, event.error());
  if (sealed) return true;
  if (sealed.error_kind() == ErrorKind::Busy) return std::move(sealed).take_error();
  remote_transport_trace("refused_answer:" + sealed.error());
  return false;
}

// The job's answer, or its refusal when the answer cannot be built.
tenvora::Result<Answered> seal_late(PersistedDevice& device, const RouteKeys& keys,
                                    const tenvora::Result<RemoteEvent>& answer,
                                    const tenvora::Result<RemoteEvent>& refusal) {
  for (const auto& [event, outcome] :
       {std::pair{&answer, Answered::Answer}, std::pair{&refusal, Answered::Refusal}}) {
    auto sealed = seal_one(device, keys, *event);
    if (!sealed) return std::move(sealed).take_error();
    if (*sealed) return outcome;
  }
  // Neither can be built: counted all the same, as a refused event is, or it would fail the
  // same way every time it came.
  return Answered::Nothing;
}

}  // namespace

// Named, not anonymous: the coroutine frames of this file's public functions hold its types.
namespace taking {

// A phone frame opened, with the event it carries (or why that event is refused).
struct OpenedFrame {
  RoutedFrame routed;
  tenvora::Result<tenvora_remote::protocol::OpenedEvent> opened;
};

// Opens the phone's frame with the route's keys; a first frame's key is kept at once. An error
// when the frame is not shown to be the phone's or the key cannot be kept.
boost::asio::awaitable<tenvora::Result<OpenedFrame>> open_frame(RouteContext& context,
                                                                const CiphertextFrame& frame,
                                                                bool first_frame) {
  auto& core = *context.core;
  // The pending frames play no part in taking a phone frame.
  auto device = core.read_device(context.route_id, tenvora_remote::without_frames);
  if (!device) co_return std::move(device).take_error();
  auto keys = core.route_keys(*device);
  auto opened = tenvora_remote::protocol::open_event(*keys, *device, frame);
  if (!opened && opened.error_kind() != ErrorKind::Refused) {
    co_return std::move(opened).take_error();
  }
  RoutedFrame routed;
  routed.frame = frame;
  routed.sender_key = opened ? opened->sender_exchange_public_key : envelope_sender_key(frame);
  routed.session_id = opened ? opened->event.session_id : std::string();
  routed.first_frame = first_frame;

  // Replies sealed while the event is handled need the phone's key, so a first frame's key is
  // kept before the router runs; the rest is counted after it.
  if (!device->peer_exchange_public_key) {
    const std::string& sender_key = routed.sender_key;
    tenvora_remote::DeviceChange<void> learn = [&sender_key](PersistedDevice& d,
                                                             std::vector<PersistedRemoteTask>&) {
      if (!d.peer_exchange_public_key) d.peer_exchange_public_key = sender_key;
      return tenvora::Result<void>();
    };
    auto learning = core.update_device(context.route_id, std::move(learn));
    auto learned = co_await std::move(learning);
    if (!learned) co_return std::move(learned).take_error();
  }
  co_return OpenedFrame{std::move(routed), std::move(opened)};
}

}  // namespace taking

boost::asio::awaitable<tenvora::Result<RoutedFrame>> take_answered_ahead(
    RouteContext& context, const CiphertextFrame& frame, bool first_frame) {
  auto opening = taking::open_frame(context, frame, first_frame);
  auto opened = co_await std::move(opening);
  if (!opened) co_return std::move(opened).take_error();
  opened->routed.answered_ahead = true;
  co_return std::move(opened->routed);
}

boost::asio::awaitable<tenvora::Result<RoutedFrame>> route_ciphertext(RouteContext& context,
                                                                      const Router& router,
                                                                      const CiphertextFrame& frame,
                                                                      bool first_frame,
                                                                      const LateAnswerSink* late) {
  auto opening = taking::open_frame(context, frame, first_frame);
  auto taken = co_await std::move(opening);
  if (!taken) co_return std::move(taken).take_error();
  RoutedFrame routed = std::move(taken->routed);
  const auto& opened = taken->opened;
  if (!opened) {
    remote_transport_trace("refused_event:" + opened.error());
    co_return routed;
  }
  bool later = false;
  if (late != nullptr) {
    context.answer_later = [&later, sink = *late]() -> AnswerTicket {
      later = true;
      return [sink](LateAnswer answer) { return deliver_late(sink, std::move(answer)); };
    };
  }
  context.replies = &routed.replies;
  context.ended_records = &routed.ended_records;
  context.frame_sequence = frame.sequence;
  auto routing = router(context, opened->event);
  auto done = co_await std::move(routing);
  context.answer_later = {};
  context.replies = nullptr;
  context.ended_records = nullptr;
  context.frame_sequence = 0;
  // An answer this desktop cannot build (kind Invalid) would fail the same way every time the
  // frame came again: like a refusal, it is counted.
  if (!done && done.error_kind() != ErrorKind::Refused && done.error_kind() != ErrorKind::Invalid) {
    co_return std::move(done).take_error();
  }
  if (!done) remote_transport_trace("refused_event:" + done.error());
  if (done && later) routed.awaits = late->number;
  co_return routed;
}

namespace {

struct LateEvents {
  tenvora::Result<RemoteEvent> answer;
  tenvora::Result<RemoteEvent> refusal;
};

std::optional<LateEvents> late_events(const RemoteCore& core, const HeldFrame& held) {
  if (!held.answer) return std::nullopt;
  const std::string& session = held.routed.session_id;
  return LateEvents{desktop_event(core, session, held.answer->answer.answer),
                    desktop_event(core, session, held.answer->answer.refusal)};
}

}  // namespace

boost::asio::awaitable<tenvora::Result<Answered>> queue_ahead(RouteContext& context,
                                                              const HeldFrame& held) {
  auto& core = *context.core;
  const auto late = late_events(core, held);
  if (!late) co_return Answered::Nothing;
  tenvora_remote::DeviceChange<Answered> seal =
      [&](PersistedDevice& d, std::vector<PersistedRemoteTask>&) -> tenvora::Result<Answered> {
    auto sealed = seal_late(d, *core.route_keys(d), late->answer, late->refusal);
    // The frame is still uncounted: after a crash the relay brings it again, and the mark,
    // saved with its answer, keeps it from being answered twice.
    if (sealed) mark_answered_ahead(d, held.routed.frame.sequence);
    return sealed;
  };
  auto saving = core.update_device<Answered>(context.route_id, std::move(seal));
  auto saved = co_await std::move(saving);
  if (!saved) co_return saved;
  auto waking = context.own_wake.wake();
  co_await std::move(waking);
  co_return saved;
}

boost::asio::awaitable<tenvora::Result<Answered>> count_held(RouteContext& context,
                                                             const HeldFrame& held) {
  auto& core = *context.core;
  const RoutedFrame& routed = held.routed;
  const auto late = late_events(core, held);
  tenvora_remote::DeviceChange<Answered> count =
      [&](PersistedDevice& d,
          std::vector<PersistedRemoteTask>& tasks) -> tenvora::Result<Answered> {
    // The count first: the phone's acknowledgement it carries may free the room its answers take.
    auto counted = record_incoming(d, routed.sender_key, routed.frame);
    if (!counted) return std::move(counted).take_error();
    auto keys = core.route_keys(d);
    for (const auto& reply : routed.replies) {
      auto sealed = seal_one(d, *keys, reply);
      if (!sealed) return std::move(sealed).take_error();
    }
    for (const auto& ended : routed.ended_records) {
      auto* record = find_task(tasks, ended.key.route_id, ended.key.session_id, ended.key.task_id);
      if (record != nullptr) end_record_prompt_dropped(*record);
    }
    if (!late) return Answered::Answer;
    return seal_late(d, *keys, late->answer, late->refusal);
  };
  auto saving = core.update_device<Answered>(context.route_id, std::move(count));
  auto saved = co_await std::move(saving);
  if (!saved) co_return saved;
  if (routed.first_frame) {
    auto greeting = greet(context);
    co_await std::move(greeting);
  }
  auto waking = context.own_wake.wake();
  co_await std::move(waking);
  co_return saved;
}

}  // namespace tenvora_remote_transport
