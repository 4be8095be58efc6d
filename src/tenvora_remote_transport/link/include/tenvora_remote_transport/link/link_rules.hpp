#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"
#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/persisted_device.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"
#include "tenvora_remote/protocol/route_keys.hpp"

// The sequence and acknowledgement rules of one phone's link, as changes of its device record.
// They run inside the remote core's saved changes, so each one either applies whole or not at all.
namespace tenvora_remote_transport {

// Frames sealed but not yet known delivered; a full window refuses instead of waiting.
inline constexpr std::size_t kAckWindow = 64;
// Streamed output may fill the window only so far: the last places are kept for replies and for
// the events that end or report a task, so the phone hears back while a stream waits for room.
inline constexpr std::size_t kReplyReserve = 8;

// How many frames may already be pending for this event to be queued.
std::size_t window_room(const tenvora_remote::protocol::EventPayload& payload);

// Seals the event with the next outgoing sequence and appends it to the pending frames.
tenvora::Result<void> seal_and_append(tenvora_remote::PersistedDevice& device,
                                      const tenvora_remote::IdentityMaterial& identity,
                                      const tenvora_remote::protocol::RemoteEvent& event);
// The same with the route's keys already set up for this device.
tenvora::Result<void> seal_and_append(tenvora_remote::PersistedDevice& device,
                                      const tenvora_remote::protocol::RouteKeys& keys,
                                      const tenvora_remote::protocol::RemoteEvent& event);

// The relay took frame `sequence`: release it if it is the first pending one.
tenvora::Result<void> accept_outgoing_change(tenvora_remote::PersistedDevice& device,
                                             std::uint64_t sequence);

// The phone has everything up to `ack`: release those frames.
tenvora::Result<void> reconcile_peer_ack(tenvora_remote::PersistedDevice& device,
                                         std::uint64_t ack);

enum class IncomingOrder { Duplicate, Next };

// Whether a phone frame is the next one, one already taken, or refused (gap, bad ack). Frames up
// to `routed_to`, handled on this connection but not counted yet, count as taken.
tenvora::Result<IncomingOrder> check_incoming_order(
    const tenvora_remote::PersistedDevice& device,
    const tenvora_remote::protocol::CiphertextFrame& frame, std::uint64_t routed_to = 0);

// Counts a phone frame once its event was handled: sequence, exchange key and ack together. The
// marks of frames answered ahead go as the count passes them.
tenvora::Result<void> record_incoming(tenvora_remote::PersistedDevice& device,
                                      std::string_view sender_exchange_key,
                                      const tenvora_remote::protocol::CiphertextFrame& frame);

// The answer to the phone's frame `sequence`, not counted yet, is saved ahead of its count: the
// frame, brought again after a restart, is counted without being handled again.
void mark_answered_ahead(tenvora_remote::PersistedDevice& device, std::uint64_t sequence);
bool answered_ahead(const tenvora_remote::PersistedDevice& device, std::uint64_t sequence);

// {"v":1,"type":"relay.ack","ack":N}
tenvora::Result<std::string> ack_frame_text(std::uint64_t ack);

// What goes on the socket next: the first pending frame (unless one is in flight), else the
// stand-alone acknowledgement of the last phone frame, else nothing.
struct NextSend {
  enum class Kind { Nothing, Frame, Ack };
  Kind kind = Kind::Nothing;
  std::uint64_t sequence = 0;  // the frame's sequence, or the acknowledged one
  std::string text;
};
tenvora::Result<NextSend> next_send(const tenvora_remote::PersistedDevice& device,
                                    std::optional<std::uint64_t> in_flight);

enum class AcceptedVerdict { AlreadyReleased, ReleaseInFlight, Unexpected };

// How a "relay.accepted" for `sequence` is taken on a connection with `in_flight`.
AcceptedVerdict judge_accepted(const tenvora_remote::PersistedDevice& device,
                               std::uint64_t sequence, std::optional<std::uint64_t> in_flight);

}  // namespace tenvora_remote_transport
