#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/persisted_device.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"
#include "tenvora_remote/protocol/route_keys.hpp"

namespace tenvora_remote_transport {

// What became of a batch of events bound for one window: the sequences the sealed ones took, in
// the events' order, and why the next one was not sealed (none when all of them were).
struct SealedBatch {
  std::vector<std::uint64_t> sequences;
  std::optional<tenvora::Error> stopped;
};

// Seals the events in order, each its own frame with the next sequence, at most `room` of them,
// so one save can carry them all; stops at the first one the window refuses or that cannot be
// sealed, keeping those before it.
SealedBatch seal_batch(tenvora_remote::PersistedDevice& device,
                       const tenvora_remote::protocol::RouteKeys& keys,
                       std::span<const tenvora_remote::protocol::RemoteEvent> events,
                       std::size_t room);

}  // namespace tenvora_remote_transport
