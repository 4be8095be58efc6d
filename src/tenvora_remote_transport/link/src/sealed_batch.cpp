/*
 * Seals events in order and appends them to the device until room is used up or one fails, noting
 * the sequence number of each.
 */
#include "tenvora_remote_transport/link/sealed_batch.hpp"

#include "tenvora_remote_transport/link/link_rules.hpp"

namespace tenvora_remote_transport {

SealedBatch seal_batch(tenvora_remote::PersistedDevice& device,
                       const tenvora_remote::protocol::RouteKeys& keys,
                       std::span<const tenvora_remote::protocol::RemoteEvent> events,
                       std::size_t room) {
  SealedBatch batch;
  for (const auto& event : events) {
    if (batch.sequences.size() >= room) break;
    const std::uint64_t sequence = device.next_outgoing_sequence;
    auto sealed = seal_and_append(device, keys, event);
    if (!sealed) {
      // Events sealed before the failure stay in the batch, so the caller gets both their numbers
      // and the error.
      batch.stopped = std::move(sealed).take_error();
      break;
    }
    batch.sequences.push_back(sequence);
  }
  return batch;
}

}  // namespace tenvora_remote_transport
