/*
 * Derives a short, repeatable id from a list of strings: it joins them with newlines, hashes the
 * result with SHA-256 and encodes the first 16 hash bytes as text.
 */
#include "tenvora_remote_transport/sidecar/digest_id.hpp"

#include <span>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/crypto.hpp"

namespace tenvora_remote_transport {

std::string digest_id(std::initializer_list<std::string_view> parts) {
  std::string joined;
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) joined += '\n';
    joined += part;
    first = false;
  }
  const auto hash = tenvora_remote::crypto::sha256(std::string_view(joined));
  return tenvora_remote::b64_encode(std::span<const std::uint8_t>(hash.data(), 16));
}

}  // namespace tenvora_remote_transport
