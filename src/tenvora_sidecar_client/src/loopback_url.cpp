/*
 * Turns a WebSocket base URL into the HTTP URL of the same loopback server, and encodes text for
 * form queries. loopback_sidecar_base does the checks and swaps the scheme; loopback_http_base
 * calls it and then also refuses a path. Each refusal carries the same text, so a caller cannot
 * tell which check failed.
 */
#include "tenvora_sidecar_client/loopback_url.hpp"

#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>
#include <boost/url/parse.hpp>

namespace tenvora_sidecar_client {

namespace {

namespace urls = boost::urls;

bool ascii_lower_equals(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool loopback_host(const urls::url_view& url) {
  switch (url.host_type()) {
    case urls::host_type::ipv4:
      return url.host_ipv4_address().to_uint() == 0x7f000001u;
    case urls::host_type::ipv6:
      return url.host_ipv6_address() == urls::ipv6_address::loopback();
    case urls::host_type::name:
      // Compares the text without resolving it, so another name that maps to the loopback address
      // is refused.
      return ascii_lower_equals(url.host_name(), "localhost");
    default:
      return false;
  }
}

}  // namespace

tenvora::Result<boost::urls::url> loopback_sidecar_base(std::string_view base) {
  auto parsed = urls::parse_uri(base);
  if (!parsed) return tenvora::fail(kInvalidSidecarUrl);
  const urls::url_view& url = *parsed;
  const bool secure = ascii_lower_equals(url.scheme(), "wss");
  if (!secure && !ascii_lower_equals(url.scheme(), "ws")) return tenvora::fail(kInvalidSidecarUrl);
  if (!url.has_authority() || url.has_userinfo() || url.has_query() || url.has_fragment() ||
      !loopback_host(url)) {
    return tenvora::fail(kInvalidSidecarUrl);
  }
  // The parsed view points into `base`, so it is copied into a URL that owns its text before the
  // scheme changes. Port and path carry over.
  urls::url out(url);
  out.set_scheme(secure ? "https" : "http");
  return out;
}

tenvora::Result<boost::urls::url> loopback_http_base(std::string_view base) {
  auto url = loopback_sidecar_base(base);
  if (!url) return url;
  if (!url->encoded_path().empty() && url->encoded_path() != "/")
    return tenvora::fail(kInvalidSidecarUrl);
  url->set_encoded_path("/");
  return url;
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, because a negative char would index kHex below zero. The bytes C3 A9 come out as
    // "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

}  // namespace tenvora_sidecar_client
