#include "tenvora_remote/base64url.hpp"

#include <cstring>

namespace tenvora_remote {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kInvalid = 0xff;

// Sextet of every byte value; envelopes run to a quarter of a megabyte, so no branching per
// character.
constexpr std::array<std::uint8_t, 256> kSextets = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}();

// Always inlined: the test build optimises lightly and would call it for every character.
[[gnu::always_inline]] inline std::uint8_t sextet(char c) {
  return kSextets[static_cast<unsigned char>(c)];
}

// The sextet already shifted to its place in a group of four characters, so a group is four
// loads and three ors; a foreign character sets bit 24, which no valid group reaches. Plain
// arrays and pointers: the test build optimises lightly and calls every accessor it is given.
constexpr std::uint32_t kForeign = 1u << 24;
struct ShiftedTable {
  std::uint32_t at[256];
};

constexpr ShiftedTable shifted(unsigned shift) {
  ShiftedTable table{};
  for (std::size_t c = 0; c < 256; ++c) {
    const std::uint8_t value = kSextets[c];
    table.at[c] = value == kInvalid ? kForeign : std::uint32_t{value} << shift;
  }
  return table;
}

constexpr ShiftedTable kAt0 = shifted(18);
constexpr ShiftedTable kAt1 = shifted(12);
constexpr ShiftedTable kAt2 = shifted(6);
constexpr ShiftedTable kAt3 = shifted(0);

[[gnu::always_inline]] inline std::uint32_t group(const unsigned char* u) {
  return kAt0.at[u[0]] | kAt1.at[u[1]] | kAt2.at[u[2]] | kAt3.at[u[3]];
}

// The two characters of every 12-bit value: a group of three bytes is two loads.
struct PairTable {
  char at[4096][2];
};

constexpr PairTable kPairs = [] {
  PairTable table{};
  for (std::size_t n = 0; n < 4096; ++n) {
    table.at[n][0] = kAlphabet[n >> 6];
    table.at[n][1] = kAlphabet[n & 63];
  }
  return table;
}();

}  // namespace

std::string b64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  b64_append(out, bytes);
  return out;
}

void b64_append(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t start = out.size();
  out.resize(start + (bytes.size() * 4 + 2) / 3);
  // Raw pointers: the test build optimises lightly and would call the span's and the string's
  // accessors for every byte.
  char* o = out.data() + start;
  const std::uint8_t* in = bytes.data();
  const std::uint8_t* const whole_end = in + bytes.size() / 3 * 3;
  for (; in != whole_end; in += 3) {
    const std::uint32_t n = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    std::memcpy(o, kPairs.at[n >> 12], 2);
    std::memcpy(o + 2, kPairs.at[n & 0xfff], 2);
    o += 4;
  }
  const std::size_t rest = bytes.size() % 3;
  if (rest == 1) {
    const std::uint32_t n = std::uint32_t{in[0]} << 16;
    o[0] = kAlphabet[(n >> 18) & 63];
    o[1] = kAlphabet[(n >> 12) & 63];
  } else if (rest == 2) {
    const std::uint32_t n = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8);
    o[0] = kAlphabet[(n >> 18) & 63];
    o[1] = kAlphabet[(n >> 12) & 63];
    o[2] = kAlphabet[(n >> 6) & 63];
  }
}

namespace {

// The strict decoder; with a null `o` it only checks the text. Whole groups are checked together
// at the end: a text with a foreign character is refused whatever was written for it.
bool decode_into(std::string_view text, std::uint8_t* o) {
  const std::size_t rest = text.size() % 4;
  if (rest == 1) return false;
  const std::size_t whole = text.size() - rest;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = in + whole;
  std::uint32_t seen = 0;
  if (o == nullptr) {
    for (; in != end; in += 4) seen |= group(in);
  } else {
    for (; in != end; in += 4) {
      const std::uint32_t n = group(in);
      seen |= n;
      o[0] = static_cast<std::uint8_t>(n >> 16);
      o[1] = static_cast<std::uint8_t>(n >> 8);
      o[2] = static_cast<std::uint8_t>(n);
      o += 3;
    }
  }
  if ((seen & kForeign) != 0) return false;
  if (rest == 0) return true;
  const std::uint32_t a = sextet(text[whole]), b = sextet(text[whole + 1]);
  const std::uint32_t c = rest == 3 ? sextet(text[whole + 2]) : 0;
  if (((a | b | c) & 0xc0) != 0) return false;
  const std::uint32_t n = (a << 18) | (b << 12) | (c << 6);
  // The bits beyond the last whole byte must be zero.
  if ((rest == 2 ? n & 0xffff : n & 0xff) != 0) return false;
  if (o != nullptr) {
    *o++ = static_cast<std::uint8_t>(n >> 16);
    if (rest == 3) *o = static_cast<std::uint8_t>(n >> 8);
  }
  return true;
}

std::size_t decoded_size(std::size_t chars) {
  return chars / 4 * 3 + (chars % 4 == 0 ? 0 : chars % 4 - 1);
}

}  // namespace

std::optional<Bytes> b64_decode(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out(decoded_size(text.size()));
  if (!decode_into(text, out.data())) return std::nullopt;
  return out;
}

std::optional<std::size_t> b64_decoded_size(std::string_view text) {
  if (!decode_into(text, nullptr)) return std::nullopt;
  return decoded_size(text.size());
}

}  // namespace tenvora_remote
