#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fw::net {

struct HttpsUrl {
  std::string host;         // as an address: what is resolved, named and verified
  std::string port;         // "443" when the URL names none
  std::string host_header;  // the host as written, with ":port" when the URL names one
  std::string target;       // path and query, "/" when the URL has none
};

// Empty unless `url` is an https URL with a host.
std::optional<HttpsUrl> parse_https_url(std::string_view url);

}  // namespace fw::net
