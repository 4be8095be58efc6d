#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tenvora_remote {

using Bytes = std::vector<std::uint8_t>;

// URL-safe alphabet, never padded.
std::string b64_encode(std::span<const std::uint8_t> bytes);
// The same text appended to `out`, for callers that build a larger text around it.
void b64_append(std::string& out, std::span<const std::uint8_t> bytes);

// Strict decode: only the URL-safe alphabet, no padding, no length remainder of 1 and no
// set bits beyond the last whole byte, so every accepted text has exactly one byte string.
std::optional<Bytes> b64_decode(std::string_view text);
// The length b64_decode would give, or nothing where it fails; nothing is decoded or kept.
std::optional<std::size_t> b64_decoded_size(std::string_view text);

// Canonical base64url of exactly N bytes: decodes to N bytes and re-encodes identically.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> validate_b64(std::string_view text) {
  static_assert(N == 12 || N == 16 || N == 32, "canonical base64url is checked for 12, 16 or 32");
  auto bytes = b64_decode(text);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  if (b64_encode(out) != text) return std::nullopt;
  return out;
}

}  // namespace tenvora_remote
