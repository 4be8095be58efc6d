#include "tenvora_remote/base64url.hpp"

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

std::uint8_t sextet(char c) {
  return kSextets[static_cast<unsigned char>(c)];
}

}  // namespace

std::string b64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  b64_append(out, bytes);
  return out;
}

void b64_append(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t start = out.size();
  out.resize(start + (bytes.size() * 4 + 2) / 3);
  char* o = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = kAlphabet[(n >> 6) & 63];
    *o++ = kAlphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t n = bytes[i] << 16;
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
  } else if (rest == 2) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = kAlphabet[(n >> 6) & 63];
  }
}

namespace {

// The strict decoder; with a null `o` it only checks the text.
bool decode_into(std::string_view text, std::uint8_t* o) {
  const std::size_t rest = text.size() % 4;
  if (rest == 1) return false;
  const std::size_t whole = text.size() - rest;
  for (std::size_t i = 0; i < whole; i += 4) {
    const std::uint32_t a = sextet(text[i]), b = sextet(text[i + 1]), c = sextet(text[i + 2]),
                        d = sextet(text[i + 3]);
    if (((a | b | c | d) & 0xc0) != 0) return false;  // kInvalid has the top bits set
    if (o == nullptr) continue;
    const std::uint32_t n = (a << 18) | (b << 12) | (c << 6) | d;
    *o++ = static_cast<std::uint8_t>(n >> 16);
    *o++ = static_cast<std::uint8_t>(n >> 8);
    *o++ = static_cast<std::uint8_t>(n);
  }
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
