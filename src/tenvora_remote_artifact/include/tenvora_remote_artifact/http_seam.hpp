#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace tenvora_remote::artifact {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request of publishing: to the agent server (plain HTTP on loopback) or to the relay.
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

// One piece of a response body.
struct BodyPiece {
  enum class Kind { Data, End, Failed };
  Kind kind = Kind::End;
  std::span<const std::uint8_t> bytes;  // valid until the next read
};

// A response whose head has arrived; the body is read piece by piece.
class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  virtual unsigned status() const = 0;
  // The values of a header, in the order received; the name is compared without case.
  virtual std::vector<std::string> header_values(std::string_view name) const = 0;
  // The length the response's framing declares, when it declares one.
  virtual std::optional<std::uint64_t> declared_length() const = 0;
  virtual boost::asio::awaitable<BodyPiece> read_some() = 0;
};

// Sends requests for publishing; a null response means nothing came back (not sent, refused,
// timed out before the head).
class ArtifactHttp {
 public:
  virtual ~ArtifactHttp() = default;
  virtual boost::asio::awaitable<std::unique_ptr<HttpResponse>> send(HttpRequest request) = 0;
};

}  // namespace tenvora_remote::artifact
