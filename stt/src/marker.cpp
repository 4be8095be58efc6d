/*
 * Writes and checks the text that ties a file's digest to its modification time. It holds the
 * digest on one line and the time in decimal milliseconds on the next. Matching first checks that
 * the text is UTF-8 and then compares both lines, so a file whose time has changed no longer
 * matches.
 */
#include "vyx_stt/marker.hpp"

#include <algorithm>
#include <cstdint>

namespace vyx_stt {

namespace {

// The next line of `rest` without its line feed or CRLF; rest moves past it.
std::optional<std::string_view> next_line(std::string_view& rest) {
  // An empty line in the middle comes back as an empty view; only the end of the text gives
  // nullopt.
  if (rest.empty()) return std::nullopt;
  const auto end = rest.find('\n');
  auto line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::string millis_text(Millis value) {
  std::string digits;
  // The digits come out last first; running the body once before the test makes 0 give "0".
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::optional<Millis> parse_millis(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr Millis kMax = ~Millis{0};
  Millis value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, so the value cannot wrap. With a maximum of 255 and digit 6, the
    // limit is (255 - 6) / 10 = 24, and 246 still fits.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<Millis> modified_millis(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return std::nullopt;
  // 12 s and 345,678,901 ns become 12345; the rest of the nanoseconds is dropped.
  return Millis(static_cast<unsigned long long>(info.st_mtim.tv_sec)) * 1000 +
         static_cast<unsigned long long>(info.st_mtim.tv_nsec) / 1'000'000;
}

std::optional<Millis> modified_millis(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return modified_millis(info);
}

std::string verification_marker_text(std::string_view digest, Millis modified) {
  std::string text(digest);
  text += '\n';
  text += millis_text(modified);
  text += '\n';
  return text;
}

bool verification_marker_matches(std::string_view marker, std::string_view digest,
                                 std::optional<Millis> modified) {
  if (!valid_utf8(marker)) return false;
  auto rest = marker;
  const auto first = next_line(rest);
  if (!first || *first != digest) return false;
  const auto second = next_line(rest);
  const auto recorded = second ? parse_millis(*second) : std::nullopt;
  // Text after the second line is ignored. A time present on one side only is a mismatch.
  return recorded == modified;
}

bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    std::size_t extra;
    std::uint32_t code;
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and all its continuation bytes have to lie before the end.
    if (static_cast<std::size_t>(end - p) <= extra) return false;
    for (std::size_t i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Rejects forms longer than needed, such as C0 80 for 0, values past the Unicode range and
    // UTF-16 surrogates.
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace vyx_stt
