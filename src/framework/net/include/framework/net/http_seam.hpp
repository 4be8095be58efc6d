#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tenvora/result.hpp>

#include "framework/net/http_client.hpp"

namespace fw::net {

// A response whose head has arrived; its body is read once, piece by piece.
class SeamResponse {
 public:
  // A reader of pieces that is awaited: the next piece is read only once it has answered, so one
  // that writes on the blocking pool holds one piece at a time.
  using AwaitedBodySink =
      std::function<boost::asio::awaitable<bool>(std::span<const std::uint8_t>)>;

  virtual ~SeamResponse() = default;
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

  // The whole body under the same limits.
  boost::asio::awaitable<tenvora::Result<std::string>> read_all(std::uint64_t limit);
};

// The one way requests leave the application over HTTP, to the agent server and to the relay
// alike; tests put a peer of their own in its place. A null response means nothing came back
// (not sent, refused, timed out before the head).
class HttpSeam {
 public:
  virtual ~HttpSeam() = default;
  virtual boost::asio::awaitable<std::unique_ptr<SeamResponse>> send(HttpRequest request) = 0;
};

// The seam on the shared HTTP client, request body files read on `blocking` (in place when
// none).
tenvora::Result<std::shared_ptr<HttpSeam>> make_http_seam(
    std::optional<boost::asio::any_io_executor> blocking = std::nullopt);

}  // namespace fw::net
