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

#include "framework/net/http_seam.hpp"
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

// The relay's requests, sent through the application's HTTP seam to one https origin: no redirects
// followed, one time limit over connecting, sending and reading.
class RelayClient {
 public:
  // `origin`: "https://<host>[:<port>]"; `timeout` applies to requests that name no time limit of
  // their own.
  RelayClient(std::shared_ptr<fw::net::HttpSeam> seam, std::string origin,
              std::chrono::milliseconds timeout);

  // `read_body` says for which statuses the body is read (bounded by the options' body_limit).
  boost::asio::awaitable<RelayOutcome> send(RelayRequest request,
                                            std::function<bool(unsigned)> read_body,
                                            RelayRequestOptions options = {}) const;

 private:
  std::shared_ptr<fw::net::HttpSeam> seam_;
  std::string origin_;
  std::chrono::milliseconds timeout_;
};

// A client of `origin` sending through `seam`, or through a seam of its own on the shared client
// when none is given. "could not initialize Remote HTTP" when the origin is not an https origin or
// the seam cannot be set up.
tenvora::Result<std::shared_ptr<RelayClient>> make_relay_client(
    const std::string& origin, std::chrono::milliseconds timeout = kRelayRequestTimeout,
    std::shared_ptr<fw::net::HttpSeam> seam = nullptr);

}  // namespace tenvora_remote
