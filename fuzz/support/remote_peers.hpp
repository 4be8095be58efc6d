#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/persisted_device.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"

namespace fuzz {

// Fixed keys shared with the seed generator (fuzz/seeds/make-seeds.mjs): byte i of each secret
// is start + i.
std::array<std::uint8_t, 32> pattern(std::uint8_t start);
inline constexpr std::uint8_t kDesktopSeed = 1;
inline constexpr std::uint8_t kDesktopExchange = 33;
inline constexpr std::uint8_t kPhoneSeed = 65;
inline constexpr std::uint8_t kPhoneExchange = 97;
inline constexpr std::uint8_t kRoute = 129;

tenvora_remote::IdentityMaterial desktop_identity();
tenvora_remote::IdentityMaterial phone_identity();

// The phone as the desktop's record names it; the exchange key is known or not yet learnt.
tenvora_remote::PersistedDevice paired_phone(bool exchange_known);

struct PhoneTexts {
  std::string identity;  // base64url of the Ed25519 public key
  std::string exchange;  // base64url of the X25519 public key
  std::string key_id;
};
const PhoneTexts& phone_texts();

// What the phone puts on the wire for one event text: an envelope sealed toward the desktop
// exactly as the phone's side of the protocol does it. The nonce is given so that a run is
// repeatable.
struct PhoneSealing {
  std::string_view plaintext;         // the event's JSON text, as the phone wrote it
  std::string_view session_for_hash;  // bound into the envelope
  std::string_view type_for_hash;
  std::uint64_t sequence = 1;
  std::array<std::uint8_t, 12> nonce{};
};
tenvora_remote::protocol::CiphertextFrame seal_as_phone(const PhoneSealing& sealing);

}  // namespace fuzz
