#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstddef>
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

#include <tenvora/result.hpp>

namespace fw::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request. https goes anywhere (certificates and host names verified against the system
// store); plain http only to loopback. No proxy, no redirects followed, a fresh connection each.
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent in this order; fields of one name go out together, in their order.
  HeaderList headers;
  std::string body;
  // Streamed from disk in pieces instead of `body`; its size becomes the Content-Length.
  std::optional<std::filesystem::path> body_file;
  // From connecting to the body's last byte; none: no limit.
  std::optional<std::chrono::milliseconds> time_limit;
  // Each wait for the peer (connect, TLS, a piece sent or received); none: no limit.
  std::optional<std::chrono::milliseconds> idle_limit;
};

namespace detail {
class Exchange;
}

// A response whose status and header have arrived; the body has not been read yet. The request's
// time limits go on applying to the body.
class HttpResponse {
 public:
  explicit HttpResponse(std::shared_ptr<detail::Exchange> exchange);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  unsigned status() const;
  // The first value of a header field, matched without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // The declared length; none for a body without one (chunked, or until the connection ends).
  std::optional<std::uint64_t> content_length() const;

  // The body, read in pieces of bounded size. A declared length above `limit` is refused before
  // anything is read; so is a body that grows past it, as soon as it does. One read per response.
  boost::asio::awaitable<tenvora::Result<std::string>> read_body(std::size_t limit);
  // The same limits, with each piece handed to `take` as it arrives instead of kept, so a body
  // of any size needs one piece of memory. `take` returning false ends the read with
  // "the response body was refused by its reader". The number of bytes read.
  using BodySink = std::function<bool(std::span<const char>)>;
  boost::asio::awaitable<tenvora::Result<std::uint64_t>> read_body_into(std::uint64_t limit,
                                                                        BodySink take);
  // The same with a reader that is awaited: the next piece is read only once it has answered,
  // so a reader that writes on the blocking pool holds one piece at a time.
  using AwaitedBodySink = std::function<boost::asio::awaitable<bool>(std::span<const char>)>;
  boost::asio::awaitable<tenvora::Result<std::uint64_t>> read_body_into(std::uint64_t limit,
                                                                        AwaitedBodySink take);

 private:
  std::shared_ptr<detail::Exchange> exchange_;
};

struct HttpReply {
  unsigned status = 0;
  std::string body;
};

class HttpClient {
 public:
  // `blocking`: where the pieces of a request body file are read, so a task thread never waits
  // on the disk; none: read in place. An https request fails with "could not set up TLS" when
  // the process's client context cannot be made; plain http needs none.
  static tenvora::Result<HttpClient> make(
      std::optional<boost::asio::any_io_executor> blocking = std::nullopt);

  // Connects, sends the request and reads the response's status and header.
  boost::asio::awaitable<tenvora::Result<HttpResponse>> open(HttpRequest request) const;
  // open, then read_body(body_limit).
  boost::asio::awaitable<tenvora::Result<HttpReply>> fetch(HttpRequest request,
                                                           std::size_t body_limit) const;

 private:
  explicit HttpClient(std::optional<boost::asio::any_io_executor> blocking)
      : blocking_(std::move(blocking)) {}

  std::optional<boost::asio::any_io_executor> blocking_;
};

}  // namespace fw::net
