/*
 * Fixed identities, devices and events for the protocol tests. Everything is derived from small
 * seeds, so repeated calls give equal values and tests need not share objects.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/clock.hpp"
#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/persisted_device.hpp"
#include "tenvora_remote/protocol/keys.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"
#include "tenvora_remote/protocol/wire.hpp"

namespace protocol_test {

using namespace tenvora_remote;
using namespace tenvora_remote::protocol;

// Milliseconds since the epoch. The relay frame test repeats this number inside its expected JSON.
inline constexpr std::uint64_t kCreatedAt = 1765380000000;

// Counts up from the first byte and wraps after 255: filled(200) is 200 to 231.
inline std::array<std::uint8_t, 32> filled(std::uint8_t first) {
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

// Reads two digits at a time; a single digit left at the end is ignored.
inline std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The text may hold at most N pairs; with fewer, the remaining bytes stay zero.
template <std::size_t N>
std::array<std::uint8_t, N> hex_array(std::string_view text) {
  auto bytes = hex(text);
  std::array<std::uint8_t, N> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// A phone as the desktop sees it, with the secrets a test needs to play the phone.
struct TestPhone {
  IdentityMaterial secrets;
  std::string identity_text;
  std::string exchange_text;
  std::string key_id;
};

// The seed feeds the first secret and seed + 50 the second, so the default uses 100 and 150. The
// texts come afterwards because they are computed from the secrets.
inline TestPhone make_phone(std::uint8_t seed = 100) {
  TestPhone phone{IdentityMaterial(filled(seed), filled(static_cast<std::uint8_t>(seed + 50))), "",
                  "", ""};
  phone.identity_text = b64_encode(phone.secrets.identity_public());
  phone.exchange_text = b64_encode(phone.secrets.exchange_public());
  phone.key_id = key_id(phone.secrets.identity_public());
  return phone;
}

inline IdentityMaterial make_desktop() {
  return IdentityMaterial(filled(1), filled(60));
}

// Shared by each device_for record, so two records of different phones meet in the same cache
// entry.
inline std::string route_id() {
  return b64_encode(filled(200));
}

inline PersistedDevice device_for(const TestPhone& phone, bool exchange_known = true) {
  PersistedDevice d;
  d.route_id = route_id();
  d.name = "Phone";
  d.platform = "ios";
  d.paired_at_ms = kCreatedAt;
  d.peer_identity_public_key = phone.identity_text;
  d.peer_key_id = phone.key_id;
  d.local_capability_key_id = key_id(make_desktop().identity_public());
  // Left unset, the record describes a phone whose exchange key is not yet known.
  if (exchange_known) d.peer_exchange_public_key = phone.exchange_text;
  return d;
}

// One valid payload of every type, in variant order.
std::vector<EventPayload> sample_payloads();

inline RemoteEvent event_with(std::string device_id, EventPayload payload,
                              std::string session_id = "session-1") {
  return RemoteEvent{"event-0001", std::move(device_id), std::move(session_id), kCreatedAt,
                     std::move(payload)};
}

}  // namespace protocol_test
