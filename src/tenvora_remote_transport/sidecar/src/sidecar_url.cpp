/*
 * Turns the sidecar's WebSocket base URL into an HTTP URL for a given path, and appends
 * form-encoded query pairs to a URL. The base must be ws or wss on a loopback host, with no user
 * info, query or fragment. Both segment overloads go through one template, which checks the base
 * before it builds the path.
 */
#include "tenvora_remote_transport/sidecar/sidecar_url.hpp"

#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "tenvora_remote_artifact/sidecar_url.hpp"

namespace tenvora_remote_transport {

namespace {

namespace urls = boost::urls;

// Folds only ASCII letters and only in text; lower must already be lowercase.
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
      return url.host_ipv4_address() == urls::ipv4_address::loopback();
    case urls::host_type::ipv6:
      return url.host_ipv6_address() == urls::ipv6_address::loopback();
    case urls::host_type::name:
      return ascii_lower_equals(url.host_name(), "localhost");
    default:
      return false;
  }
}

template <typename Segments>
tenvora::Result<std::string> build(const tenvora_remote::SidecarConfig& config,
                                   const Segments& segments) {
  // Tested ahead of the URL, so a missing token is the error reported when both are wrong.
  if (config.sidecar_token.empty()) return tenvora::fail(kSidecarAuthUnavailable);
  auto parsed = urls::parse_uri(config.sidecar_url);
  if (!parsed) return tenvora::fail(kInvalidSidecarUrl);
  const urls::url_view& base = *parsed;
  const bool secure = ascii_lower_equals(base.scheme(), "wss");
  if (!secure && !ascii_lower_equals(base.scheme(), "ws")) return tenvora::fail(kInvalidSidecarUrl);
  if (!base.has_authority() || base.has_userinfo() || base.has_query() || base.has_fragment() ||
      !loopback_host(base))
    return tenvora::fail(kInvalidSidecarUrl);
  urls::url url(base);
  url.set_scheme(secure ? "https" : "http");
  url.set_encoded_path("/");
  auto path = url.segments();
  path.clear();
  for (const auto& segment : segments) {
    const std::string_view text(segment);
    // A server takes these for a step in the path, even encoded, not for one segment.
    if (text == "." || text == "..") return tenvora::fail(kInvalidSidecarUrl);
    // Takes plain text and escapes it as needed, so a slash inside a segment becomes %2F and does
    // not split it.
    path.push_back(text);
  }
  return std::string(url.buffer());
}

}  // namespace

tenvora::Result<std::string> local_sidecar_url(const tenvora_remote::SidecarConfig& config,
                                               std::initializer_list<std::string_view> segments) {
  return build(config, segments);
}

tenvora::Result<std::string> local_sidecar_url(const tenvora_remote::SidecarConfig& config,
                                               const std::vector<std::string>& segments) {
  return build(config, segments);
}

std::string with_form_query(
    std::string url, std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  // The first pair follows '?' and later ones '&': a=1 and b=2 on "u" give "u?a=1&b=2". The url
  // must not have a query yet; with no pairs it comes back unchanged.
  char separator = '?';
  for (const auto& [name, value] : pairs) {
    url += separator;
    url += tenvora_remote::artifact::form_encode(name);
    url += '=';
    url += tenvora_remote::artifact::form_encode(value);
    separator = '&';
  }
  return url;
}

}  // namespace tenvora_remote_transport
