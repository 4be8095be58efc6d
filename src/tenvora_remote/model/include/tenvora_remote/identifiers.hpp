#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tenvora_remote {

// Key id: base64url of the first 16 bytes of SHA-256 of a 32-byte Ed25519 public key.
std::string device_id(const std::array<std::uint8_t, 32>& public_key);

// 1 to 128 bytes of ASCII letters, digits, "-" and "_".
bool valid_wire_id(std::string_view text);

// 1 to 32 bytes; an ASCII letter or digit first, then letters, digits, "+", "-", "." or "_".
bool valid_app_version(std::string_view text);

}  // namespace tenvora_remote
