#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/identity.hpp"

namespace tenvora_remote::protocol {

using Hash16 = std::array<std::uint8_t, 16>;

// Base64url of the first 16 bytes of SHA-256 of an Ed25519 public key (22 characters).
std::string key_id(const std::array<std::uint8_t, 32>& public_key);

Hash16 session_hash(std::string_view session_id);
Hash16 type_hash(std::string_view event_type);

// AES-256 key of a route. The desktop's keys come first in the info in both directions, so
// sealing and opening derive the same key. "invalid peer exchange key" when the peer key text
// is not canonical base64url of 32 bytes or is of low order (an all-zero shared secret).
tenvora::Result<crypto::Secret<32>> link_key(const IdentityMaterial& identity,
                                             std::string_view route_id,
                                             std::string_view peer_exchange_public_key,
                                             std::string_view desktop_identity_public_key,
                                             std::string_view mobile_identity_public_key,
                                             std::string_view desktop_exchange_public_key);
// The same with the desktop's exchange secret already loaded.
tenvora::Result<crypto::Secret<32>> link_key(const crypto::X25519Key& exchange,
                                             std::string_view route_id,
                                             std::string_view peer_exchange_public_key,
                                             std::string_view desktop_identity_public_key,
                                             std::string_view mobile_identity_public_key,
                                             std::string_view desktop_exchange_public_key);

}  // namespace tenvora_remote::protocol
