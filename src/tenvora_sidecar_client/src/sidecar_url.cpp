/*
 * Builds request URLs for the agent server and appends form queries to them. Both
 * local_sidecar_url overloads go through one template, which checks the token, then the base, and
 * then adds the segments one at a time.
 */
#include "tenvora_sidecar_client/sidecar_url.hpp"

#include <boost/url/url.hpp>

namespace tenvora_sidecar_client {

namespace {

namespace urls = boost::urls;

template <typename Segments>
tenvora::Result<std::string> build(const SidecarConfig& config, const Segments& segments) {
  // The token is not part of the URL; testing it here stops a request that could not authenticate
  // before it is built.
  if (config.sidecar_token.empty()) return tenvora::fail(kSidecarAuthUnavailable);
  auto checked = loopback_sidecar_base(config.sidecar_url);
  if (!checked) return std::move(checked).take_error();
  // The base's own path is replaced.
  urls::url& url = *checked;
  url.set_encoded_path("/");
  auto path = url.segments();
  path.clear();
  for (const auto& segment : segments) {
    const std::string_view text(segment);
    // A server takes these for a step in the path, even encoded, not for one segment.
    if (text == "." || text == "..") return tenvora::fail(kInvalidSidecarUrl);
    // The text is encoded as it is added, so "a/b" stays one segment, "a%2Fb".
    path.push_back(text);
  }
  return std::string(url.buffer());
}

}  // namespace

tenvora::Result<std::string> local_sidecar_url(const SidecarConfig& config,
                                               std::initializer_list<std::string_view> segments) {
  return build(config, segments);
}

tenvora::Result<std::string> local_sidecar_url(const SidecarConfig& config,
                                               const std::vector<std::string>& segments) {
  return build(config, segments);
}

std::string with_form_query(
    std::string url, std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  // The pairs {a, 1} and {b, x y} append "?a=1&b=x+y"; no pairs leave the URL unchanged. The URL
  // passed in must have no query or fragment yet.
  char separator = '?';
  for (const auto& [name, value] : pairs) {
    url += separator;
    url += form_encode(name);
    url += '=';
    url += form_encode(value);
    separator = '&';
  }
  return url;
}

}  // namespace tenvora_sidecar_client
