/*
 * Derives a device's text id from its public key and checks wire ids and version strings against
 * fixed ASCII characters and lengths.
 */
#include "tenvora_remote/identifiers.hpp"

#include <span>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/crypto.hpp"

namespace tenvora_remote {
namespace {

bool ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string device_id(const std::array<std::uint8_t, 32>& public_key) {
  auto digest = crypto::sha256(public_key);
  // Half of the 32-byte digest is kept: 16 bytes become 22 characters, which valid_wire_id
  // accepts.
  return b64_encode(std::span<const std::uint8_t>(digest.data(), 16));
}

bool valid_wire_id(std::string_view text) {
  if (text.empty() || text.size() > 128) return false;
  for (char c : text) {
    if (!ascii_alnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

bool valid_app_version(std::string_view text) {
  // Emptiness is tested first because front() needs a character. "1.0+b" passes, ".1" does not.
  if (text.empty() || text.size() > 32 || !ascii_alnum(text.front())) return false;
  for (char c : text.substr(1)) {
    if (!ascii_alnum(c) && c != '+' && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

}  // namespace tenvora_remote
