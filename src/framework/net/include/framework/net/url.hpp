#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fw::net {

// A URL taken apart into what is dialled and what is sent.
struct NetUrl {
  std::string scheme;       // "http", "https", "ws" or "wss"
  bool secure = false;      // https and wss run over TLS
  std::string host;         // as an address: what is resolved, named and verified
  std::string port;         // the scheme's default when the URL names none
  std::string host_header;  // the host as written, with ":port" when the URL names one
  std::string target;       // path and query, "/" when the URL has none
};

// Empty unless `url` is an http, https, ws or wss URL with a host, a usable port and no user
// information. The fragment is dropped.
std::optional<NetUrl> parse_url(std::string_view url);

// "localhost" or a loopback address (127.0.0.0/8, ::1), as NetUrl::host holds it.
bool is_loopback_host(std::string_view host);

}  // namespace fw::net
