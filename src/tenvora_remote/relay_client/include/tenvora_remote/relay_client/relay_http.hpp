#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tenvora/result.hpp"

namespace tenvora_remote {

// Defaults of a relay request: its time limit and the largest reply body read.
inline constexpr std::chrono::milliseconds kRelayRequestTimeout{30000};
inline constexpr std::size_t kRelayBodyLimit = 16384;

// The relay's HTTPS origin: the build's relay host; test builds honour
// TENVORA_TEST_RELAY_ORIGIN so tests can point the desktop at a stand-in relay.
std::string relay_origin();
// The WebSocket connect URL on the same host: "wss://<host>/v1/connect".
std::string relay_connect_url(const std::string& origin);

struct RelayRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
};

// What a request may set beyond the defaults.
struct RelayRequestOptions {
  // Streamed from disk instead of the request's body (large uploads).
  std::optional<std::filesystem::path> body_file;
  // Over connecting, sending and reading; none: the client's default.
  std::optional<std::chrono::milliseconds> time_limit;
  std::size_t body_limit = kRelayBodyLimit;
};

enum class RelayFailure {
  Unreachable,  // not sent, no response, or the time limit passed
  TooLarge,     // declared or read body over the limit
  BodyFailed,   // the body could not be read
};

struct RelayResponse {
  unsigned status = 0;
  std::optional<std::string> body;  // absent when the caller did not want it for this status
};

struct RelayOutcome {
  std::optional<RelayFailure> failure;
  RelayResponse response;
};

// One HTTPS request to the relay origin: no redirects followed, certificates and host name
// verified against the system store, one time limit over connecting, sending and reading.
class RelayHttp {
 public:
  virtual ~RelayHttp() = default;
  // `read_body` says for which statuses the body is read (bounded by the options' body_limit).
  virtual boost::asio::awaitable<RelayOutcome> send(RelayRequest request,
                                                    std::function<bool(unsigned)> read_body,
                                                    RelayRequestOptions options = {}) = 0;
};

// `timeout` applies to requests that name no time limit of their own. "could not initialize
// Remote HTTP" when the origin is not an https origin or TLS cannot be set up.
tenvora::Result<std::shared_ptr<RelayHttp>> make_relay_http(
    const std::string& origin, std::chrono::milliseconds timeout = kRelayRequestTimeout);

}  // namespace tenvora_remote
