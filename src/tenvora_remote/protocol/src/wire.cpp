/*
 * Small helpers for wire values: joining parts with newlines, making random base64 identifiers and
 * checking identifiers under a caller's label.
 */
#include "tenvora_remote/protocol/wire.hpp"

#include <array>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/identifiers.hpp"

namespace tenvora_remote::protocol {

std::string join(std::initializer_list<std::string_view> parts) {
  // Starts with the separator count; an empty list needs its own case because 0 - 1 would wrap.
  // Parts "a" and "b" give 1 + 2 = 3 bytes.
  std::size_t size = parts.size() == 0 ? 0 : parts.size() - 1;
  for (auto part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  bool first = true;
  for (auto part : parts) {
    if (!first) out += '\n';
    out += part;
    first = false;
  }
  return out;
}

std::string random_b64() {
  std::array<std::uint8_t, 16> bytes{};
  crypto::random_fill(bytes);
  return b64_encode(bytes);
}

tenvora::Result<void> safe_id(std::string_view value, std::string_view label) {
  if (!valid_wire_id(value)) return tenvora::fail("invalid Remote " + std::string(label));
  return {};
}

}  // namespace tenvora_remote::protocol
