/*
 * Builds the fixed inputs of the protocol benchmarks: two identities made of counting bytes, the
 * phone's stored record, and events whose encoded text has an exact size. The record and the
 * events take their key ids from those same identities, so they fit together and stay the same
 * from run to run. An event is sized by encoding a probe first, to learn what surrounds its
 * content.
 */
#include "fixtures.hpp"

#include <cstdio>
#include <cstdlib>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/keys.hpp"

namespace protocol_bench {
namespace {

constexpr std::uint64_t kCreatedAt = 1765380000000;

// Bytes count up from `first`: filled(1) holds 1 to 32, filled(200) holds 200 to 231.
std::array<std::uint8_t, 32> filled(std::uint8_t first) {
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

std::string key_id_of(const IdentityMaterial& identity) {
  return key_id(identity.identity_public());
}

// Content of `bytes` UTF-8 bytes within `max_chars` characters: two-byte letters make up what
// ASCII alone cannot fit.
std::string content_of(std::size_t bytes, std::size_t max_chars) {
  // Each two-byte letter saves one character, so the excess over max_chars is the number needed.
  // For 65000 bytes in 49152 characters, 15848 letters take 31696 bytes and 33304 ASCII letters
  // follow, 49152 characters in all. `bytes` may be at most twice max_chars.
  const std::size_t wide = bytes > max_chars ? bytes - max_chars : 0;
  std::string out;
  out.reserve(bytes);
  for (std::size_t i = 0; i < wide; ++i) out += "\xC3\xA9";
  out.append(bytes - 2 * wide, 'a');
  return out;
}

template <typename Make>
RemoteEvent sized(std::size_t bytes, std::size_t max_chars, Make make) {
  RemoteEvent probe = make("x");
  // The probe's content is one byte, so the rest is what the event adds around it; `bytes` must
  // not be smaller than that. The size check below catches an encoder that changes the content's
  // length.
  const std::size_t frame = probe.encode()->size() - 1;
  RemoteEvent event = make(content_of(bytes - frame, max_chars));
  auto text = event.encode();
  if (!text || text->size() != bytes) {
    std::fprintf(stderr, "benchmark event of %zu bytes: %s\n", bytes,
                 text ? "wrong size" : text.error().c_str());
    std::abort();
  }
  return event;
}

}  // namespace

IdentityMaterial desktop_identity() {
  return IdentityMaterial(filled(1), filled(60));
}

IdentityMaterial phone_identity() {
  return IdentityMaterial(filled(100), filled(150));
}

PersistedDevice paired_phone() {
  IdentityMaterial phone = phone_identity();
  PersistedDevice d;
  d.route_id = b64_encode(filled(200));
  d.name = "Phone";
  d.platform = "ios";
  d.paired_at_ms = kCreatedAt;
  d.peer_identity_public_key = b64_encode(phone.identity_public());
  d.peer_exchange_public_key = b64_encode(phone.exchange_public());
  d.peer_key_id = key_id_of(phone);
  d.local_capability_key_id = key_id_of(desktop_identity());
  return d;
}

RemoteEvent desktop_event(std::size_t bytes) {
  const std::string device = key_id_of(desktop_identity());
  return sized(bytes, 49152, [&](std::string content) {
    return RemoteEvent{"event-0001", device, "session-1", kCreatedAt,
                       MessageCompleted{"task-1", "stream-1", std::move(content)}};
  });
}

RemoteEvent phone_event(std::size_t bytes) {
  const std::string device = key_id_of(phone_identity());
  return sized(bytes, 32768, [&](std::string content) {
    return RemoteEvent{"event-0002", device, "phone-session", kCreatedAt,
                       TaskCreate{"task-9", std::move(content)}};
  });
}

}  // namespace protocol_bench
