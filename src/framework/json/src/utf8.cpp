#include "framework/json/utf8.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace fw::text {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Four two-byte sequences in eight bytes, as read in little-endian order: each lead is 110xxxxx
// and each continuation 10xxxxxx; the lead's bits 1 to 4 must not all be clear (C0 and C1 are
// overlong leads).
constexpr std::uint64_t kPairMask = 0xC0E0C0E0C0E0C0E0;
constexpr std::uint64_t kPairBits = 0x80C080C080C080C0;
constexpr std::uint64_t kLeadPayload = 0x001E001E001E001E;
constexpr std::uint64_t kLaneCarry = 0x7FFF7FFF7FFF7FFF;
constexpr std::uint64_t kLaneTop = 0x8000800080008000;

[[gnu::always_inline]] inline bool four_pairs(std::uint64_t word) {
  if ((word & kPairMask) != kPairBits) return false;
  // A lane's payload is at most 0x1E, so adding 0x7FFF sets its top bit only when it is not zero
  // and never carries into the next lane.
  return (((word & kLeadPayload) + kLaneCarry) & kLaneTop) == kLaneTop;
}

[[gnu::always_inline]] inline std::uint64_t load_word(const unsigned char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Reads the scalar value starting at text[i] and advances i; false for invalid UTF-8.
[[gnu::always_inline]] inline bool next_scalar(std::string_view text, std::size_t& i,
                                               char32_t& out) {
  auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    out = b0;
    ++i;
    return true;
  }
  std::size_t len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (i + len > text.size()) return false;
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  out = c;
  i += len;
  return true;
}

}  // namespace

std::optional<std::vector<char32_t>> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  char32_t c = 0;
  while (i < text.size()) {
    if (!next_scalar(text, i, c)) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::optional<std::size_t> count_utf8(std::string_view text) {
  // Raw pointer and size: the test build optimises lightly and would call the view's accessors
  // for every byte.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t count = 0;
  std::size_t i = 0;
  char32_t c = 0;
  while (i < size) {
    // Eight ASCII bytes, or four two-byte characters, at a time: event texts run to 64 KiB.
    if (i + 8 <= size) {
      const std::uint64_t word = load_word(bytes + i);
      if ((word & kHighBits) == 0) {
        i += 8;
        count += 8;
        continue;
      }
      if (four_pairs(word)) {
        i += 8;
        count += 4;
        continue;
      }
    }
    // Two-byte sequences (Latin, Greek, Cyrillic, Hebrew, Arabic...) without the general path:
    // a lead of C2 to DF and one continuation byte is always a valid scalar.
    const unsigned char lead = bytes[i];
    if (lead >= 0xC2 && lead <= 0xDF && i + 1 < size && (bytes[i + 1] & 0xC0) == 0x80) {
      i += 2;
      ++count;
      continue;
    }
    if (!next_scalar(text, i, c)) return std::nullopt;
    ++count;
  }
  return count;
}

std::optional<Scalar> scalar_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  std::size_t next = at;
  char32_t c = 0;
  if (!next_scalar(text, next, c)) return std::nullopt;
  return Scalar{c, next - at};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace fw::text
