#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/net/http_seam.hpp"
#include "tenvora/result.hpp"
#include "tenvora_sidecar_client/sidecar_config.hpp"

// The one request to the local agent server.
namespace tenvora_sidecar_client {

// The largest answer read from the agent server, unless a call says otherwise.
inline constexpr std::uint64_t kSidecarBodyLimit = 524'288;

// What the caller reports for each way a request can fail.
struct RequestTexts {
  std::string_view request_failed;      // nothing answered: refused, time limit, I/O
  std::string_view bad_status;          // a status other than 200
  std::string_view declared_too_large;  // a declared length over the limit
  std::string_view too_large;           // the body grew past the limit
  std::string_view response_failed;     // the body unread
};

struct SidecarCall {
  std::string method = "GET";
  std::string url;
  // Sent as application/json when present.
  std::optional<std::string> json_body;
  // The whole exchange, body included; none: no limit.
  std::optional<std::chrono::milliseconds> time_limit;
  std::uint64_t body_limit = kSidecarBodyLimit;
};

// The token and "cache-control: no-store": what every request to the agent server carries.
fw::net::HeaderList sidecar_headers(const SidecarConfig& config);

// The call through `http`: status 200 only; a declared length over the call's body limit refused
// before anything is read, a body growing past it as soon as it does (both of the kind TooLarge);
// the body whole.
boost::asio::awaitable<tenvora::Result<std::string>> sidecar_request(fw::net::HttpSeam& http,
                                                                     const SidecarConfig& config,
                                                                     SidecarCall call,
                                                                     const RequestTexts& texts);

}  // namespace tenvora_sidecar_client
