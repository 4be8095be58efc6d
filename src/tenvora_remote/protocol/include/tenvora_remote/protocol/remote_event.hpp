#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"

namespace tenvora_remote::protocol {

inline constexpr std::size_t kMaxEventBytes = 65536;

// One end-to-end event; `v` and `type` are not stored (the type follows from the payload).
struct RemoteEvent {
  std::string event_id;
  std::string device_id;
  std::string session_id;
  std::uint64_t created_at = 0;
  EventPayload payload;

  // A fresh random event id and the current time, then validated.
  static tenvora::Result<RemoteEvent> create(std::string device_id, std::string session_id,
                                             EventPayload payload);
  // Plaintext of an opened envelope, strictly read and validated.
  static tenvora::Result<RemoteEvent> decode(std::string_view bytes);

  // Compact JSON in the fixed key order, after validation.
  tenvora::Result<std::string> encode() const;
  tenvora::Result<void> validate() const;

  bool operator==(const RemoteEvent&) const = default;
};

// The six common keys followed by the type's payload keys.
tenvora::Result<std::span<const std::string_view>> expected_fields(std::string_view type);

// Variant index of a wire type, or nothing for an unknown type.
std::optional<std::size_t> event_type_index(std::string_view type);

bool desktop_may_send(const EventPayload& payload);
bool desktop_may_receive(const EventPayload& payload);

}  // namespace tenvora_remote::protocol
