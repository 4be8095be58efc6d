/*
 * Checks the form of values carried by Remote messages: text, JSON, cursors, expiry times, names,
 * media types and artifact URLs. Each validator returns success or an error naming the kind of
 * value, and changes nothing. Some limits count characters and others bytes, so the two must not
 * be swapped when a limit is edited.
 */
#include "tenvora_remote/protocol/validation_rules.hpp"

#include <algorithm>
#include <string>

#include <boost/url/parse.hpp>

#include "framework/json/utf8.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/protocol/relay_origin.hpp"
#include "tenvora_remote/protocol/wire.hpp"

namespace tenvora_remote::protocol {
namespace {

using tenvora::fail;

tenvora::Error invalid_remote(std::string_view label) {
  return fail("invalid Remote " + std::string(label));
}

bool ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// True for an empty list as well, so the name validators need no separate test for empty text.
bool blank_after_trim(const std::vector<char32_t>& chars) {
  return std::all_of(chars.begin(), chars.end(), fw::text::is_white_space);
}

// Text within a character limit without U+0000; invalid UTF-8 never passes.
bool bounded_text(std::string_view text, std::size_t max_chars) {
  auto chars = count_chars(text);
  return chars && *chars <= max_chars && text.find('\0') == std::string_view::npos;
}

// One half of a media type: 1 to 64 ASCII characters. The slash is not in the set, so a second
// slash in the full text is refused too.
bool restricted_name(std::string_view part) {
  if (part.empty() || part.size() > 64) return false;
  return std::all_of(part.begin(), part.end(), [](char c) {
    return ascii_alnum(c) || std::string_view("!#$&+-.^_").find(c) != std::string_view::npos;
  });
}

}  // namespace

std::optional<std::size_t> count_chars(std::string_view text) {
  return fw::text::count_utf8(text);
}

tenvora::Result<void> validate_content(std::string_view text, std::size_t max_chars,
                                       std::string_view label) {
  if (text.empty() || !bounded_text(text, max_chars)) return invalid_remote(label);
  return {};
}

// Differs from validate_content in letting empty text pass and in its fixed limit of 16384
// characters.
tenvora::Result<void> validate_optional_content(std::string_view text, std::string_view label) {
  if (!bounded_text(text, 16384)) return invalid_remote(label);
  return {};
}

tenvora::Result<void> validate_json_text(std::string_view text, std::string_view label) {
  // The length test comes before parse_json, so overlong text is refused without being parsed.
  if (text.empty() || !bounded_text(text, 49152) || !parse_json(text)) {
    return invalid_remote(label);
  }
  return {};
}

// Checks only the shape: empty text passes, and so do 20 digits whatever number they spell.
tenvora::Result<void> validate_cursor(std::string_view text) {
  if (text.size() > 20 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return fail("invalid conversation cursor");
  }
  return {};
}

tenvora::Result<void> validate_expiry(std::uint64_t created_at, std::uint64_t expires_at,
                                      std::string_view label) {
  // created_at is already below 2^53 here, so the sum cannot overflow.
  if (expires_at <= created_at || expires_at > created_at + 86400000 || !wire_integer(expires_at)) {
    return invalid_remote(label);
  }
  return {};
}

tenvora::Result<void> validate_tool_name(std::string_view text) {
  bool ok = !text.empty() && text.size() <= 128 &&
            std::all_of(text.begin(), text.end(),
                        [](char c) { return ascii_alnum(c) || c == '-' || c == '.' || c == '_'; });
  if (!ok) return fail("invalid Remote tool name");
  return {};
}

tenvora::Result<void> validate_file_name(std::string_view text) {
  auto bad = [] { return fail("invalid Remote artifact filename"); };
  // Bytes are limited here, not characters, so a name of 128 two-byte characters is 256 bytes and
  // fails.
  if (text.size() > 255) return bad();
  auto chars = fw::text::decode_utf8(text);
  if (!chars || blank_after_trim(*chars)) return bad();
  // These two names mean the current and parent directory, and the character loop below would let
  // them through.
  if (text == "." || text == "..") return bad();
  for (char32_t c : *chars) {
    if (c == '/' || c == '\\' || control(c)) return bad();
  }
  return {};
}

// Splits at the first slash, and neither half may be empty. Parameters are refused: "text/plain;
// charset=utf-8" fails on the semicolon.
tenvora::Result<void> validate_media_type(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos || !restricted_name(text.substr(0, slash)) ||
      !restricted_name(text.substr(slash + 1))) {
    return fail("invalid Remote media type");
  }
  return {};
}

tenvora::Result<void> validate_device_name(std::string_view text) {
  auto bad = [] { return fail("invalid Remote device name"); };
  if (text.size() > 128) return bad();
  auto chars = fw::text::decode_utf8(text);
  if (!chars || blank_after_trim(*chars)) return bad();
  if (std::any_of(chars->begin(), chars->end(), control)) return bad();
  return {};
}

tenvora::Result<void> validate_download_url(std::string_view text) {
  auto bad = [] { return fail("invalid Remote artifact URL"); };
  auto url = boost::urls::parse_absolute_uri(text);
  if (!url) return bad();
  // These tests still matter beside the exact match at the end: the origin may come from the test
  // switch, and an http origin there is refused here.
  if (url->scheme() != "https" || !url->has_authority() || url->encoded_host().empty() ||
      url->has_userinfo() || url->has_fragment() || (url->has_port() && url->port() == "0")) {
    return bad();
  }
  if (text.size() > 2048 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    return bad();
  }
  // Only the relay's own artifact endpoint, byte for byte.
  if (text != relay_https_origin() + "/v1/artifacts") return bad();
  return {};
}

}  // namespace tenvora_remote::protocol
