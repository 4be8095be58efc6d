/*
 * Parses http, https, ws and wss URLs into the parts a connection needs, and tells whether a host
 * is the local machine. parse_url does the work with the help of a table of schemes and their
 * default ports; parse_https_url narrows its result to https.
 */
#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <cctype>
#include <charconv>

#include "framework/net/https_url.hpp"
#include "framework/net/url.hpp"

namespace fw::net {

namespace {

struct Scheme {
  std::string_view name;
  bool secure;
  std::string_view default_port;
};

constexpr Scheme kSchemes[] = {
    {"http", false, "80"},
    {"https", true, "443"},
    {"ws", false, "80"},
    {"wss", true, "443"},
};

const Scheme* find_scheme(std::string_view name) {
  for (const auto& scheme : kSchemes)
    if (scheme.name == name) return &scheme;
  return nullptr;
}

bool valid_port(std::string_view port) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  return error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

}  // namespace

std::optional<NetUrl> parse_url(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed || parsed->host().empty() || parsed->has_userinfo()) return std::nullopt;
  const Scheme* scheme = find_scheme(parsed->scheme());
  if (!scheme) return std::nullopt;
  if (parsed->has_port() && !valid_port(parsed->port())) return std::nullopt;
  NetUrl out;
  out.scheme = std::string(scheme->name);
  out.secure = scheme->secure;
  out.host = parsed->host_address();
  out.port = parsed->has_port() ? std::string(parsed->port()) : std::string(scheme->default_port);
  out.host_header = parsed->has_port() ? std::string(parsed->host()) + ":" + out.port
                                       : std::string(parsed->host());
  out.target =
      parsed->encoded_path().empty() ? std::string("/") : std::string(parsed->encoded_path());
  if (parsed->has_query()) out.target += "?" + std::string(parsed->encoded_query());
  // The parser takes "host:12x/" as port 12 and a path "x/".
  if (out.target.front() != '/') return std::nullopt;
  return out;
}

bool is_loopback_host(std::string_view host) {
  if (host.size() == 9) {
    std::string lower(host);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "localhost") return true;
  }
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(host), ec);
  return !ec && address.is_loopback();
}

std::optional<HttpsUrl> parse_https_url(std::string_view text) {
  auto url = parse_url(text);
  // Compares the scheme because the `secure` flag is also true for wss.
  if (!url || url->scheme != "https") return std::nullopt;
  return HttpsUrl{std::move(url->host), std::move(url->port), std::move(url->host_header),
                  std::move(url->target)};
}

}  // namespace fw::net
