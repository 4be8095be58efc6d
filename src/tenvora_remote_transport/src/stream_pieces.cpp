#include "tenvora_remote_transport/stream_pieces.hpp"

#include <cstdint>

namespace tenvora_remote_transport {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One character of UTF-8 text: its bytes as they go out, and its cost inside a JSON string.
struct Char {
  std::string_view bytes;
  std::size_t length = 1;  // bytes taken from the input
  std::size_t cost = 1;
};

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

Char next_char(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = sequence_length(lead);
  bool whole = length != 0 && at + length <= text.size();
  for (std::size_t i = 1; whole && i < length; ++i)
    whole = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
  // A broken sequence goes out as one replacement character per byte.
  if (!whole) return {kReplacement, 1, 3};
  if (lead == 0) return {kReplacement, 1, 3};
  const std::string_view bytes = text.substr(at, length);
  if (length == 1) {
    switch (lead) {
      case '"':
      case '\\':
      case '\b':
      case '\t':
      case '\n':
      case '\f':
      case '\r':
        return {bytes, 1, 2};
      default:
        return {bytes, 1, (lead < 0x20 || lead == 0x7F) ? std::size_t{6} : std::size_t{1}};
    }
  }
  // U+0080 to U+009F are written as \u escapes.
  if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0)
    return {bytes, 2, 6};
  return {bytes, length, length};
}

}  // namespace

std::vector<std::string> stream_pieces(std::string_view text, std::size_t max_chars,
                                       std::size_t max_bytes) {
  std::vector<std::string> pieces;
  if (max_chars == 0 || max_bytes < 6) return pieces;
  std::string piece;
  std::size_t chars = 0;
  std::size_t cost = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Char c = next_char(text, at);
    if (chars == max_chars || cost + c.cost > max_bytes) {
      pieces.push_back(std::move(piece));
      piece.clear();
      chars = 0;
      cost = 0;
    }
    piece.append(c.bytes);
    ++chars;
    cost += c.cost;
    at += c.length;
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

}  // namespace tenvora_remote_transport
