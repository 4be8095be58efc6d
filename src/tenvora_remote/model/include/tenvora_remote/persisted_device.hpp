#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tenvora_remote {

// One outgoing frame kept until the relay accepts it.
struct PersistedPendingFrame {
  std::uint64_t sequence = 0;
  std::string raw;  // the complete "relay.ciphertext" frame text, sent byte for byte

  bool operator==(const PersistedPendingFrame&) const = default;
};

// One paired phone of remote.json; fields in the order their keys are written.
struct PersistedDevice {
  std::string route_id;
  std::string name;
  std::string platform;
  std::string app_version = "0";
  std::uint64_t paired_at_ms = 0;
  std::optional<std::uint64_t> last_seen_at_ms;
  std::string peer_identity_public_key;
  std::optional<std::string> peer_exchange_public_key;
  std::string peer_key_id;
  std::string local_capability_key_id;
  std::optional<std::string> last_local_metadata_hash;
  std::uint64_t next_outgoing_sequence = 1;
  std::uint64_t last_incoming_sequence = 0;
  std::uint64_t last_peer_ack = 0;
  std::uint64_t last_relay_accepted_sequence = 0;
  std::vector<PersistedPendingFrame> pending;
  // Phone frames not counted yet whose answers were saved ahead of their count (while a frame
  // before them waited), in order: brought again after a restart, each is counted without being
  // handled twice. Each is past last_incoming_sequence, at most a phone's window beyond it.
  std::vector<std::uint64_t> answered_ahead;

  bool operator==(const PersistedDevice&) const = default;
};

// A device's record without its pending frames, for readers that never look at them.
inline PersistedDevice without_frames(const PersistedDevice& device) {
  return PersistedDevice{device.route_id,
                         device.name,
                         device.platform,
                         device.app_version,
                         device.paired_at_ms,
                         device.last_seen_at_ms,
                         device.peer_identity_public_key,
                         device.peer_exchange_public_key,
                         device.peer_key_id,
                         device.local_capability_key_id,
                         device.last_local_metadata_hash,
                         device.next_outgoing_sequence,
                         device.last_incoming_sequence,
                         device.last_peer_ack,
                         device.last_relay_accepted_sequence,
                         {},
                         device.answered_ahead};
}

}  // namespace tenvora_remote
