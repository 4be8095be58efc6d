/*
 * Splits an https URL into host, port, Host header and request target, giving nullopt for other
 * schemes, an empty host or text that does not parse.
 */
#include "framework/net/https_url.hpp"

#include <boost/url/parse.hpp>

namespace fw::net {

std::optional<HttpsUrl> parse_https_url(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || parsed->scheme() != "https" || parsed->host().empty()) return std::nullopt;
  HttpsUrl out;
  out.host = parsed->host_address();
  out.port = parsed->has_port() ? std::string(parsed->port()) : "443";
  // host() keeps the brackets of an IPv6 literal, "[::1]", where host_address() gives "::1".
  out.host_header = parsed->has_port() ? std::string(parsed->host()) + ":" + out.port
                                       : std::string(parsed->host());
  const auto target = parsed->encoded_target();
  out.target = target.empty() ? std::string("/") : std::string(target);
  return out;
}

}  // namespace fw::net
