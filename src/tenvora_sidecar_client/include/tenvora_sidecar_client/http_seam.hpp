#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "tenvora/result.hpp"

namespace tenvora_sidecar_client {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request: to the agent server (plain HTTP on loopback) or, for publishing, to the relay.
struct HttpRequest {
  std::string method;
  std::string url;     // absolute
  HeaderList headers;  // sent in this order, as given
  std::string body;    // sent as it is when there is no body file
  // A body streamed from this file; its Content-Length header is the caller's.
  std::optional<std::filesystem::path> body_file;
  // From sending to the end of the body; zero for none.
  std::chrono::milliseconds time_limit{0};
  // The longest time without a byte moving either way; zero for none.
  std::chrono::milliseconds idle_limit{0};
};

using BodySink = std::function<bool(std::span<const std::uint8_t>)>;
// A reader of pieces that is awaited: the next piece is read only once it has answered, so one
// that writes on the blocking pool holds one piece at a time.
using AwaitedBodySink = std::function<boost::asio::awaitable<bool>(std::span<const std::uint8_t>)>;

// A response whose head has arrived; its body is read once, piece by piece.
class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  virtual unsigned status() const = 0;
  // The first value of a header, the name compared without case.
  virtual std::optional<std::string> header(std::string_view name) const = 0;
  // The length the response's framing declares, when it declares one.
  virtual std::optional<std::uint64_t> declared_length() const = 0;
  // Hands the body to `take` piece by piece, awaiting each; the bytes read. A declared length
  // over `limit` is refused before anything is read and a body growing past it as soon as it
  // does (both with the kind TooLarge); `take` answering false ends the read with the kind
  // Refused.
  virtual boost::asio::awaitable<tenvora::Result<std::uint64_t>> read_body(
      std::uint64_t limit, AwaitedBodySink take) = 0;
};

// Sends requests; a null response means nothing came back (not sent, refused, timed out before
// the head).
class ArtifactHttp {
 public:
  virtual ~ArtifactHttp() = default;
  virtual boost::asio::awaitable<std::unique_ptr<HttpResponse>> send(HttpRequest request) = 0;
};

}  // namespace tenvora_sidecar_client
