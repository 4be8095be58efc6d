/*
 * Keeps the sequence and ACK rules of one route as plain functions over a PersistedDevice, with no
 * I/O or locking of their own. Outgoing events are sealed under the next sequence and wait in
 * pending until the relay accepts them or the peer acknowledges them. Incoming frames go through
 * check_incoming_order first and then record_incoming, which also applies the ACK they carry.
 * next_send and judge_accepted decide what a link puts on the wire and what an acceptance from the
 * relay means.
 */
#include "tenvora_remote_transport/link/link_rules.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>

#include "tenvora_remote/protocol/envelope.hpp"

namespace tenvora_remote_transport {

using tenvora::fail;
using tenvora_remote::PersistedDevice;
using tenvora_remote::protocol::CiphertextFrame;
using tenvora_remote::protocol::RelayFrame;

tenvora::Result<void> seal_and_append(PersistedDevice& device,
                                      const tenvora_remote::IdentityMaterial& identity,
                                      const tenvora_remote::protocol::RemoteEvent& event) {
  const tenvora_remote::protocol::RouteKeys keys(identity, device);
  return seal_and_append(device, keys, event);
}

namespace {

// What a running task streams, as many as it likes; everything else answers or ends something.
constexpr std::string_view kStreamed[] = {"message.delta", "message.completed", "tool.started",
                                          "tool.completed", "artifact.created"};

}  // namespace

std::size_t window_room(const tenvora_remote::protocol::EventPayload& payload) {
  const auto type = payload.event_type();
  const bool streamed =
      std::find(std::begin(kStreamed), std::end(kStreamed), type) != std::end(kStreamed);
  // Streamed events stop kReplyReserve places early, so a task that streams without pause still
  // leaves room for answers and endings.
  return streamed ? kAckWindow - kReplyReserve : kAckWindow;
}

tenvora::Result<void> seal_and_append(PersistedDevice& device,
                                      const tenvora_remote::protocol::RouteKeys& keys,
                                      const tenvora_remote::protocol::RemoteEvent& event) {
  // Refused before anything is sealed, so a full window uses up no sequence. The Busy kind lets a
  // caller tell this from a lasting error and try again.
  if (device.pending.size() >= window_room(event.payload)) {
    return fail(tenvora::ErrorKind::Busy, "Remote ACK window is full");
  }
  const std::uint64_t sequence = device.next_outgoing_sequence;
  auto sealed = tenvora_remote::protocol::seal_event(keys, device, sequence,
                                                     device.last_incoming_sequence, event);
  if (!sealed) return std::move(sealed).take_error();
  auto raw = RelayFrame::encode(RelayFrame{RelayFrame::Ciphertext{std::move(*sealed)}});
  if (!raw) return std::move(raw).take_error();
  // The largest value is given up, because sequence + 1 would wrap to 0 and break the ascending
  // order. The device is still unchanged here.
  if (sequence == std::numeric_limits<std::uint64_t>::max()) {
    return fail("Remote sequence exhausted");
  }
  // Each append takes the next number, so pending stays in ascending order; accept_outgoing_change
  // relies on the oldest frame being at the front.
  device.pending.push_back({sequence, std::move(*raw)});
  device.next_outgoing_sequence = sequence + 1;
  return {};
}

// Takes acceptances one by one in order. With 4 accepted last and 5 and 6 pending, a repeated 4
// succeeds without a change, 5 removes the front frame, and 6 fails because 5 still waits.
tenvora::Result<void> accept_outgoing_change(PersistedDevice& device, std::uint64_t sequence) {
  if (sequence <= device.last_relay_accepted_sequence) return {};
  if (sequence != device.last_relay_accepted_sequence + 1 || device.pending.empty() ||
      device.pending.front().sequence != sequence) {
    return fail("unexpected Relay accepted sequence");
  }
  device.pending.erase(device.pending.begin());
  device.last_relay_accepted_sequence = sequence;
  return {};
}

// An ACK may repeat the last one but not go back, nor name a sequence not yet given out: with a
// last ACK of 3 and 8 as the next sequence, 3 to 7 pass.
tenvora::Result<void> reconcile_peer_ack(PersistedDevice& device, std::uint64_t ack) {
  if (ack < device.last_peer_ack || ack >= device.next_outgoing_sequence) {
    return fail(tenvora::ErrorKind::Invalid, "invalid Remote peer ACK");
  }
  device.last_peer_ack = ack;
  // A frame the peer has seen counts as accepted by the relay too, so a late acceptance for it is
  // taken as a repeat and not as an error.
  device.last_relay_accepted_sequence = std::max(device.last_relay_accepted_sequence, ack);
  std::erase_if(device.pending, [ack](const auto& frame) { return frame.sequence <= ack; });
  return {};
}

tenvora::Result<IncomingOrder> check_incoming_order(const PersistedDevice& device,
                                                    const CiphertextFrame& frame,
                                                    std::uint64_t routed_to) {
  // Frames already routed but not yet recorded count as taken. With 5 recorded and 7 routed, 7 is
  // a duplicate, 8 is next and 9 is a gap.
  const std::uint64_t taken = std::max(device.last_incoming_sequence, routed_to);
  if (frame.sequence <= taken) return IncomingOrder::Duplicate;
  if (frame.sequence != taken + 1) {
    return fail(tenvora::ErrorKind::SequenceGap, "Remote sequence gap");
  }
  // The same bounds as in reconcile_peer_ack, tested while the device is still const, so that a
  // bad ACK is refused before the frame is recorded.
  if (frame.ack < device.last_peer_ack || frame.ack >= device.next_outgoing_sequence) {
    return fail(tenvora::ErrorKind::Invalid, "invalid Remote peer ACK");
  }
  return IncomingOrder::Next;
}

// Does not check the frame's sequence itself, so check_incoming_order has to come first. The first
// frame fixes the peer's exchange key, and a later frame with another key is refused before any
// field changes.
tenvora::Result<void> record_incoming(PersistedDevice& device, std::string_view sender_exchange_key,
                                      const CiphertextFrame& frame) {
  if (device.peer_exchange_public_key && *device.peer_exchange_public_key != sender_exchange_key) {
    return fail(tenvora::ErrorKind::Unauthentic, "Remote exchange key changed");
  }
  device.peer_exchange_public_key = std::string(sender_exchange_key);
  device.last_incoming_sequence = frame.sequence;
  // Marks up to this sequence are no longer needed, since last_incoming_sequence now covers them.
  std::erase_if(device.answered_ahead,
                [&frame](std::uint64_t sequence) { return sequence <= frame.sequence; });
  return reconcile_peer_ack(device, frame.ack);
}

// Inserts at the lower bound, which keeps the marks sorted and free of duplicates; the binary
// search in answered_ahead depends on that order.
void mark_answered_ahead(PersistedDevice& device, std::uint64_t sequence) {
  auto& marks = device.answered_ahead;
  const auto at = std::lower_bound(marks.begin(), marks.end(), sequence);
  if (at == marks.end() || *at != sequence) marks.insert(at, sequence);
}

bool answered_ahead(const PersistedDevice& device, std::uint64_t sequence) {
  return std::binary_search(device.answered_ahead.begin(), device.answered_ahead.end(), sequence);
}

tenvora::Result<std::string> ack_frame_text(std::uint64_t ack) {
  return RelayFrame::encode(RelayFrame{RelayFrame::Ack{ack}});
}

// Nothing goes out while a frame is in flight. Pending frames come before a bare ACK, and a last
// incoming sequence of 0 means there is nothing to acknowledge.
tenvora::Result<NextSend> next_send(const PersistedDevice& device,
                                    std::optional<std::uint64_t> in_flight) {
  if (in_flight) return NextSend{};
  if (!device.pending.empty()) {
    const auto& first = device.pending.front();
    return NextSend{NextSend::Kind::Frame, first.sequence, first.raw};
  }
  if (device.last_incoming_sequence == 0) return NextSend{};
  auto text = ack_frame_text(device.last_incoming_sequence);
  if (!text) return std::move(text).take_error();
  return NextSend{NextSend::Kind::Ack, device.last_incoming_sequence, std::move(*text)};
}

// With 4 accepted last and 5 in flight, 4 is already released, 5 releases the frame in flight, and
// 6 is unexpected.
AcceptedVerdict judge_accepted(const PersistedDevice& device, std::uint64_t sequence,
                               std::optional<std::uint64_t> in_flight) {
  if (sequence <= device.last_relay_accepted_sequence) return AcceptedVerdict::AlreadyReleased;
  if (in_flight && sequence == *in_flight) return AcceptedVerdict::ReleaseInFlight;
  return AcceptedVerdict::Unexpected;
}

}  // namespace tenvora_remote_transport
