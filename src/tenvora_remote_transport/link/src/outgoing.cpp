/*
 * Turns payloads into sealed frames in a route's pending list and wakes the route to send them. An
 * event is built first, then sealed and numbered inside an update_device change, and the wake
 * comes only after a successful save. Two kinds of waiting sender build on this: one repeats a
 * single event until it is queued, the other feeds a list in batches sized by the caller's
 * OwnFrames. Error kinds steer both: Invalid or a missing route ends the send, while a full window
 * or another failed save leads to a wait and a new try.
 */
#include "tenvora_remote_transport/link/outgoing.hpp"

#include <functional>
#include <optional>
#include <vector>

#include "tenvora_remote/protocol/keys.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/core_calls.hpp"
#include "tenvora_remote_transport/link/link_rules.hpp"
#include "tenvora_remote_transport/link/local_metadata.hpp"
#include "tenvora_remote_transport/link/sealed_batch.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;
using tenvora::fail;
using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;
using DeviceChange =
    std::function<tenvora::Result<void>(PersistedDevice&, std::vector<PersistedRemoteTask>&)>;

namespace {

std::string desktop_key_id(const RemoteCore& core) {
  return tenvora_remote::protocol::key_id(core.identity().identity_public());
}

// Has to cover the same three fields that metadata_event sends; a field left out here could change
// without the phone being told.
std::string fingerprint_of(const RemoteCore& core) {
  const auto& config = core.config();
  return local_metadata_fingerprint(config.device_name, config.platform, config.app_version);
}

}  // namespace

namespace {

// Seals and saves the event; the sequence it took.
boost::asio::awaitable<tenvora::Result<std::uint64_t>> persist_numbered(RemoteCore& core,
                                                                        const std::string& route_id,
                                                                        const RemoteEvent& event) {
  // The change holds core and event by reference, so both must live until the awaited update below
  // has finished.
  tenvora_remote::DeviceChange<std::uint64_t> change =
      [&core, &event](PersistedDevice& device,
                      std::vector<PersistedRemoteTask>&) -> tenvora::Result<std::uint64_t> {
    auto keys = core.route_keys(device);
    // Read before sealing, because seal_and_append moves next_outgoing_sequence on.
    const std::uint64_t sequence = device.next_outgoing_sequence;
    auto sealed = seal_and_append(device, *keys, event);
    // The retrying senders take Invalid as final, so a sealing error of kind Other is turned into
    // it and not repeated without end. Busy keeps its kind, and a full window is tried again.
    if (!sealed && sealed.error_kind() == ErrorKind::Other) {
      return fail(ErrorKind::Invalid, sealed.error());
    }
    if (!sealed) return std::move(sealed).take_error();
    return sequence;
  };
  auto update = core.update_device<std::uint64_t>(route_id, std::move(change));
  auto saved = co_await std::move(update);
  co_return saved;
}

boost::asio::awaitable<tenvora::Result<std::uint64_t>> queue_numbered(RemoteCore& core,
                                                                      const std::string& route_id,
                                                                      const RemoteEvent& event,
                                                                      const RouteWake& wake) {
  auto persisting = persist_numbered(core, route_id, event);
  auto saved = co_await std::move(persisting);
  // A failed save added no frame to send, so the route is not woken for it.
  if (!saved) co_return saved;
  auto waking = wake.wake();
  co_await std::move(waking);
  co_return saved;
}

}  // namespace

// Saves without waking the route, which lets a caller make further saves first and wake once. A
// caller that wants the frame sent promptly has to wake the route itself.
boost::asio::awaitable<tenvora::Result<void>> persist_outgoing(RemoteCore& core,
                                                               const std::string& route_id,
                                                               const RemoteEvent& event) {
  auto persisting = persist_numbered(core, route_id, event);
  auto saved = co_await std::move(persisting);
  if (!saved) co_return std::move(saved).take_error();
  co_return tenvora::Result<void>();
}

boost::asio::awaitable<tenvora::Result<void>> queue_outgoing(RemoteCore& core,
                                                             const std::string& route_id,
                                                             const RemoteEvent& event,
                                                             const RouteWake& wake) {
  auto queueing = queue_numbered(core, route_id, event, wake);
  auto queued = co_await std::move(queueing);
  if (!queued) co_return std::move(queued).take_error();
  co_return tenvora::Result<void>();
}

boost::asio::awaitable<tenvora::Result<std::uint64_t>> send_numbered_event(
    RemoteCore& core, const std::string& route_id, const std::string& session_id,
    EventPayload payload, const RouteWake& wake) {
  auto event = desktop_event(core, session_id, std::move(payload));
  // A payload that cannot be built will not build on a later try either, so the error is made
  // Invalid and ends a retrying sender.
  if (!event) co_return fail(ErrorKind::Invalid, event.error());
  auto queueing = queue_numbered(core, route_id, *event, wake);
  auto queued = co_await std::move(queueing);
  co_return queued;
}

boost::asio::awaitable<tenvora::Result<void>> send_event(RemoteCore& core,
                                                         const std::string& route_id,
                                                         const std::string& session_id,
                                                         EventPayload payload,
                                                         const RouteWake& wake) {
  auto sending = send_numbered_event(core, route_id, session_id, std::move(payload), wake);
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::move(sent).take_error();
  co_return tenvora::Result<void>();
}

namespace {

// Queued once the phone is online and the window has room, tried again meanwhile. The sequence
// the event took.
boost::asio::awaitable<tenvora::Result<std::uint64_t>> send_when_possible(
    RemoteCore& core, const TransportTiming& timing, const std::string& route_id,
    const std::string& session_id, const EventPayload& payload, const RouteWake& wake) {
  for (;;) {
    // Whether the route exists, without a copy.
    auto known = core.read_device(route_id, [](const PersistedDevice&) { return true; });
    // Asked again in each round, since the route can disappear while the sender waits.
    if (!known) co_return fail(ErrorKind::NotConnected, "Remote route is unavailable");
    // Taken before the attempt, so that a release during it ends the wait below at once.
    const std::uint64_t seen = wake.releases();
    if (core.is_connected(route_id)) {
      // Each try gets its own copy of the payload, as the call consumes the one it is given.
      auto sending = send_numbered_event(core, route_id, session_id, payload, wake);
      auto sent = co_await std::move(sending);
      // Success and Invalid end the loop. Other errors, such as Busy for a full window, fall
      // through to the wait.
      if (sent || sent.error_kind() == ErrorKind::Invalid) co_return sent;
    }
    // A frame leaving the window (the sender's own or any, when it was full) or the phone's
    // return wakes every waiting sender at once; the period only bounds the wait.
    auto pause = wake.next_release(seen, *timing.clock, timing.reliable_retry);
    co_await std::move(pause);
  }
}

}  // namespace

// Has no limit on the number of tries: while the route exists and the phone is away, it goes on
// waiting. Success means the event is saved in the pending list, not that the phone has received
// it.
boost::asio::awaitable<tenvora::Result<void>> send_event_reliably(
    RemoteCore& core, const TransportTiming& timing, const std::string& route_id,
    const std::string& session_id, EventPayload payload, const RouteWake& wake) {
  auto sending = send_when_possible(core, timing, route_id, session_id, payload, wake);
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::move(sent).take_error();
  co_return tenvora::Result<void>();
}

namespace {

// Builds the events of `payloads` from `first` on, at most `room`, and seals them in one save; a
// payload that cannot be built stops the batch there, as a sealing error would.
boost::asio::awaitable<tenvora::Result<SealedBatch>> persist_batch(
    RemoteCore& core, const std::string& route_id, const std::string& session_id,
    const std::vector<EventPayload>& payloads, std::size_t first, std::size_t room) {
  std::vector<RemoteEvent> events;
  std::optional<tenvora::Error> unbuilt;
  // Building stops at the room given, so payloads that could not be sealed in this round are left
  // for a later one.
  for (std::size_t i = first; i < payloads.size() && events.size() < room; ++i) {
    auto event = desktop_event(core, session_id, payloads[i]);
    if (!event) {
      unbuilt = fail(ErrorKind::Invalid, event.error());
      break;
    }
    events.push_back(std::move(*event));
  }
  tenvora_remote::DeviceChange<SealedBatch> change =
      [&core, &events, &unbuilt, room](
          PersistedDevice& device,
          std::vector<PersistedRemoteTask>&) -> tenvora::Result<SealedBatch> {
    // One set of keys serves the whole batch, where single sends would ask for them once per
    // event.
    auto keys = core.route_keys(device);
    SealedBatch batch = seal_batch(device, *keys, events, room);
    // The build error counts only after the events before it are sealed. If payload 3 of 0 to 4
    // cannot be built, events holds 0 to 2: with all three sealed the batch stops on that error,
    // with only two sealed the error is dropped and met again when a later round reaches payload
    // 3.
    if (!batch.stopped && batch.sequences.size() == events.size()) batch.stopped = unbuilt;
    // As for a single event, Other becomes Invalid so that the paced sender ends instead of trying
    // again.
    if (batch.stopped && batch.stopped->kind == ErrorKind::Other)
      batch.stopped->kind = ErrorKind::Invalid;
    // Nothing sealed: nothing to save, and the error says why.
    if (batch.sequences.empty() && batch.stopped) return std::move(*batch.stopped);
    return batch;
  };
  auto update = core.update_device<SealedBatch>(route_id, std::move(change));
  auto saved = co_await std::move(update);
  co_return saved;
}

}  // namespace

// Sends the payloads in order, as many at a time as the sender's own frames allow. With a limit of
// 4, nothing waiting and 10 payloads, it seals 4, waits for 4 free places, seals 4 more, then
// waits for 2 and seals the rest, provided the window has room. An error may come after earlier
// payloads were queued, and those stay queued. An empty list succeeds without looking at the
// route.
boost::asio::awaitable<tenvora::Result<void>> send_events_paced(
    RemoteCore& core, const TransportTiming& timing, const std::string& route_id,
    const std::string& session_id, std::vector<EventPayload> payloads, const RouteWake& wake,
    OwnFrames& own, const RoomWaiting& waiting) {
  std::size_t next = 0;
  while (next < payloads.size()) {
    // Taken before the room is read: a release in between then ends the wait below at once
    // instead of being missed.
    const std::uint64_t seen = wake.releases();
    // Whether the route exists and how many the sender's own frames let it seal, without a copy.
    const std::size_t ready = payloads.size() - next;
    auto room = core.read_device(route_id, [&own, ready](const PersistedDevice& device) {
      return own.batch(device, ready);
    });
    if (!room) co_return fail(ErrorKind::NotConnected, "Remote route is unavailable");
    if (*room > 0 && core.is_connected(route_id)) {
      auto persisting = persist_batch(core, route_id, session_id, payloads, next, *room);
      auto persisted = co_await std::move(persisting);
      // Invalid here means that nothing was sealed and a retry would not help. Other errors leave
      // next where it is, so the same payloads are tried again after the wait.
      if (!persisted && persisted.error_kind() == ErrorKind::Invalid)
        co_return std::move(persisted).take_error();
      if (persisted) {
        // Recorded before the room is read again; otherwise the next round would not count these
        // frames and could exceed the sender's limit.
        for (const std::uint64_t sequence : persisted->sequences) own.queued(sequence);
        // Moves on only by what was sealed, so the remaining payloads are built again from here,
        // neither skipped nor sent twice.
        next += persisted->sequences.size();
        // Needed even when the batch stopped on an Invalid payload, because the frames before it
        // are already saved and must go out.
        auto waking = wake.wake();
        co_await std::move(waking);
        if (persisted->stopped && persisted->stopped->kind == ErrorKind::Invalid)
          co_return std::move(*persisted->stopped);
        // What did not fit waits for room; the rest of the room is taken at once.
        if (!persisted->stopped) continue;
      }
    }
    // A frame leaving the window or the phone's return wakes every waiting sender at once; the
    // period only bounds the wait.
    auto pause = wake.next_release(seen, *timing.clock, timing.reliable_retry);
    // Without a callback the sender simply waits for the next release or the end of the retry
    // period.
    if (!waiting) {
      co_await std::move(pause);
      continue;
    }
    // The callback is handed the wait itself and decides how to run it; false from it gives up the
    // rest of the payloads, reported as Cancelled.
    auto waiting_for_room = waiting(std::move(pause));
    const bool waited = co_await std::move(waiting_for_room);
    if (!waited) co_return fail(ErrorKind::Cancelled, "Remote send given up");
  }
  co_return tenvora::Result<void>();
}

boost::asio::awaitable<tenvora::Result<void>> send_event_paced(
    RemoteCore& core, const TransportTiming& timing, const std::string& route_id,
    const std::string& session_id, EventPayload payload, const RouteWake& wake, OwnFrames& own,
    const RoomWaiting& waiting) {
  // A list of one follows the same path, so the event obeys the sender's limit and is counted in
  // own like those of a batch.
  std::vector<EventPayload> one;
  one.push_back(std::move(payload));
  auto sending =
      send_events_paced(core, timing, route_id, session_id, std::move(one), wake, own, waiting);
  auto sent = co_await std::move(sending);
  co_return sent;
}

tenvora::Result<RemoteEvent> desktop_event(const RemoteCore& core, const std::string& session_id,
                                           EventPayload payload) {
  return RemoteEvent::create(desktop_key_id(core), session_id, std::move(payload));
}

// Uses the fixed session id "device", as presence_event does, because the event concerns the
// device and not one of its sessions.
tenvora::Result<RemoteEvent> metadata_event(const RemoteCore& core) {
  const auto& config = core.config();
  return RemoteEvent::create(desktop_key_id(core), "device",
                             tenvora_remote::protocol::DeviceMetadata{
                                 config.device_name, config.platform, config.app_version});
}

tenvora::Result<RemoteEvent> presence_event(const RemoteCore& core, EventPayload payload) {
  return RemoteEvent::create(desktop_key_id(core), "device", std::move(payload));
}

// Queues the metadata only when its fingerprint differs from the one last stored for this route,
// so repeated calls with an unchanged configuration add no frames.
boost::asio::awaitable<tenvora::Result<void>> queue_local_metadata_if_changed(
    RemoteCore& core, const std::string& route_id, const RouteWake& wake) {
  const std::string fingerprint = fingerprint_of(core);
  auto known = core.read_device(route_id, [&fingerprint](const PersistedDevice& device) {
    return device.last_local_metadata_hash == fingerprint;
  });
  if (!known) co_return std::move(known).take_error();
  if (*known) co_return tenvora::Result<void>();
  auto event = metadata_event(core);
  if (!event) co_return std::move(event).take_error();
  auto persisting = persist_outgoing(core, route_id, *event);
  auto persisted = co_await std::move(persisting);
  if (!persisted) co_return persisted;
  // Stored only after the metadata frame is saved. If this second save fails, the old fingerprint
  // remains and a later call queues the metadata again; the other order could lose the change.
  DeviceChange remember = [&fingerprint](
                              PersistedDevice& d,
                              std::vector<PersistedRemoteTask>&) -> tenvora::Result<void> {
    d.last_local_metadata_hash = fingerprint;
    return {};
  };
  auto update = core.update_device(route_id, std::move(remember));
  auto remembered = co_await std::move(update);
  if (!remembered) co_return remembered;
  auto waking = wake.wake();
  co_await std::move(waking);
  co_return tenvora::Result<void>();
}

}  // namespace tenvora_remote_transport
