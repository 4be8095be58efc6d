/*
 * Bounds text and identifiers by characters and by the bytes they take inside a JSON string. The
 * text guards walk their input through decode_at and price each character with escaped_cost, so
 * measuring, cutting and rewriting agree on where characters start and what they cost. Cutting is
 * done in two passes: text_cut finds the end offset, then bounded_text re-encodes that prefix.
 * Identifiers take a simpler path that filters single bytes.
 */
#include "tenvora_remote_transport/sidecar/text_guards.hpp"

#include <framework/json/utf8.hpp>

#include "tenvora_remote/protocol/json.hpp"

namespace tenvora_remote_transport {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The defaults describe a rejected byte: U+FFFD with one byte taken. Returning {} therefore still
// moves a scan forward, which the loops below rely on to end.
struct Decoded {
  char32_t character = kReplacement;
  std::size_t length = 1;  // bytes taken from the input
};

// One character at `at`; a byte that does not start a well-formed UTF-8 sequence is taken alone
// as U+FFFD, as is NUL.
Decoded decode_at(std::string_view text, std::size_t at) {
  if (text[at] == '\0') return {};
  const auto scalar = fw::text::scalar_at(text, at);
  if (!scalar) return {};
  return {scalar->value, scalar->length};
}

std::size_t utf8_length(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Lead byte first, then six bits per continuation byte: U+FFFD takes the third branch and becomes
// EF BF BD.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_wire_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::size_t escaped_cost(char32_t c) {
  switch (c) {
    case U'"':
    case U'\\':
    case U'\b':
    case U'\t':
    case U'\n':
    case U'\f':
    case U'\r':
      return 2;
    case 0:
      return 3;  // written as U+FFFD
    default:
      break;
  }
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return 6;
  return utf8_length(c);
}

std::size_t escaped_size(std::string_view text) {
  std::size_t size = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded next = decode_at(text, at);
    size += escaped_cost(next.character);
    at += next.length;
  }
  return size;
}

// Returns a byte offset into the input that falls between characters. For a"b with a budget of 3,
// the letter costs 1 and the quote 2, b would make 4, and the result is 2.
std::size_t text_cut(std::string_view text, std::size_t max_chars, std::size_t max_escaped_bytes) {
  std::size_t at = 0;
  std::size_t chars = 0;
  std::size_t cost = 0;
  while (at < text.size() && chars < max_chars) {
    const Decoded next = decode_at(text, at);
    const std::size_t more = escaped_cost(next.character);
    if (cost + more > max_escaped_bytes) break;
    cost += more;
    at += next.length;
    ++chars;
  }
  return at;
}

std::string bounded_text(std::string_view text, std::size_t max_chars,
                         std::size_t max_escaped_bytes) {
  const std::size_t cut = text_cut(text, max_chars, max_escaped_bytes);
  // Empty input, or limits that admit no character, gives one space, so the result is not empty.
  if (cut == 0) return " ";
  std::string out;
  // Only a starting size: a malformed byte grows to three bytes on output. The result still fits
  // max_escaped_bytes, because no character costs less than its UTF-8 length.
  out.reserve(cut);
  for (std::size_t at = 0; at < cut;) {
    const Decoded next = decode_at(text, at);
    append_utf8(out, next.character);
    at += next.length;
  }
  return out;
}

// Returns the text unchanged or replaces it whole, since JSON cut in the middle would no longer
// parse. The escaped size is that of the text as a quoted string: {"a":1} costs 2 for the outer
// quotes, 4 for its own two and 5 for the rest, 11 in total.
std::string bounded_json(std::string text) {
  std::size_t chars = 0;
  std::size_t escaped = 2;  // the quotation marks
  for (std::size_t at = 0; at < text.size();) {
    const Decoded next = decode_at(text, at);
    // Stops counting at the first character over the limit, so overlong text is not parsed.
    if (++chars > kBoundedJsonMaxChars) return std::string(kTruncatedJson);
    escaped += escaped_cost(next.character);
    at += next.length;
  }
  if (!tenvora_remote::protocol::parse_json(text)) return std::string(kTruncatedJson);
  if (escaped > kBoundedJsonMaxEscapedBytes) return std::string(kTruncatedJson);
  return text;
}

std::string safe_wire_id(std::string_view text, std::string_view fallback) {
  std::string out;
  for (char c : text) {
    if (!is_wire_id_char(c)) continue;
    out += c;
    // Counts kept characters, not input ones, so dropped characters do not use up the limit.
    if (out.size() == kWireIdMaxChars) break;
  }
  if (out.empty()) return std::string(fallback);
  return out;
}

}  // namespace tenvora_remote_transport
