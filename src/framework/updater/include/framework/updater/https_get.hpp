#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tenvora/result.hpp>

namespace fw::updater {

struct HttpsResponse {
  unsigned status = 0;
  std::vector<std::uint8_t> body;
  std::string_view text() const {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
  }
};

inline constexpr std::size_t kDefaultBodyLimit = 1024 * 1024;

// One HTTPS request: certificates and host name verified against the system store (tests set
// SSL_CERT_FILE), no redirects followed. `idle_limit` bounds connecting and every wait for
// data, so a large body may take longer as long as it keeps arriving; a body above `body_limit`
// is refused.
boost::asio::awaitable<tenvora::Result<HttpsResponse>> https_request(
    std::string method, std::string url, std::string accept, std::string body,
    std::chrono::milliseconds idle_limit, std::size_t body_limit = kDefaultBodyLimit);

}  // namespace fw::updater
