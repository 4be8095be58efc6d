/*
 * Sends one HTTP/1.1 request over a fresh TCP or TLS connection and hands back the response as
 * soon as its head has been parsed. The client picks the stream type from the URL's scheme, and a
 * shared template then resolves, connects, shakes hands for TLS, writes the request and reads the
 * head. The response object owns the connection, the parser and the time limits throughout, so
 * dropping it on a failure closes the connection, and the caller's later body reads continue where
 * the head stopped. Stream work runs on a strand made for that request.
 */
#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <cerrno>
#include <chrono>

#include "framework/net/tls_client.hpp"
#include "tenvora_remote_artifact/artifact_http_client.hpp"

namespace tenvora_remote::artifact {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Errors come back as values beside the result, so a network failure becomes a null, false or
// Failed return instead of an exception.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kPiece = 65'536;

struct Target {
  bool secure = false;
  std::string host;  // what is resolved, named and verified
  std::string port;
  std::string host_header;  // as written in the URL
  std::string target;       // path and query
};

std::optional<Target> parse_target(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || parsed->host().empty()) return std::nullopt;
  Target out;
  if (parsed->scheme() == "https") {
    out.secure = true;
  } else if (parsed->scheme() != "http") {
    return std::nullopt;
  }
  out.host = parsed->host_address();
  out.port = parsed->has_port() ? std::string(parsed->port()) : (out.secure ? "443" : "80");
  out.host_header = parsed->has_port() ? std::string(parsed->host()) + ":" + out.port
                                       : std::string(parsed->host());
  const auto target = parsed->encoded_target();
  out.target = target.empty() ? std::string("/") : std::string(target);
  return out;
}

// The request's two limits: a fixed end for the whole exchange, and a window that every step
// (a connection, a piece written or read) must finish within.
class Deadline {
 public:
  // The total starts counting here; a zero leaves the end unset.
  Deadline(std::chrono::milliseconds total, std::chrono::milliseconds idle) : idle_(idle) {
    if (total.count() > 0) end_ = Clock::now() + total;
  }
  // Sets an absolute time, so it must be called again before a step that is to get a fresh idle
  // window. The earlier limit wins: with a total of 30 s and an idle limit of 10 s, a step begun
  // at 25 s must end by 30 s, not 35 s. With neither limit set, an earlier expiry is cleared.
  template <typename Lowest>
  void arm(Lowest& lowest) const {
    std::optional<Clock::time_point> at = end_;
    if (idle_.count() > 0) {
      const auto window = Clock::now() + idle_;
      at = at ? std::min(*at, window) : window;
    }
    if (at) {
      lowest.expires_at(*at);
    } else {
      lowest.expires_never();
    }
  }

 private:
  std::optional<Clock::time_point> end_;
  std::chrono::milliseconds idle_;
};

// A file opened for reading, closed with the object.
class ReadFile {
 public:
  explicit ReadFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Bytes read into `out`: 0 at the end, -1 on failure.
  ssize_t read(std::span<std::uint8_t> out) const {
    while (true) {
      const ssize_t n = ::read(fd_, out.data(), out.size());
      // A signal that interrupts the read is no failure, so the read is repeated.
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

 private:
  int fd_;
};

// The layer beneath any TLS that holds the socket and its timer; expiries are set here for both
// stream types.
template <typename Stream>
auto& lowest_of(Stream& stream) {
  return beast::get_lowest_layer(stream);
}

template <typename Stream>
class BeastResponse : public HttpResponse {
 public:
  using Strand = asio::strand<asio::any_io_executor>;

  BeastResponse(Strand strand, std::unique_ptr<Stream> stream, Deadline deadline)
      : strand_(std::move(strand)), stream_(std::move(stream)), deadline_(deadline) {
    // Beast's parser otherwise caps a response body at its default limit and fails larger
    // downloads. Bounding the size is left to the caller.
    parser_.body_limit(boost::none);
  }
  ~BeastResponse() override { OPENSSL_cleanse(piece_.data(), piece_.size()); }

  http::response_parser<http::buffer_body>& parser() { return parser_; }
  beast::flat_buffer& buffer() { return buffer_; }
  Stream& stream() { return *stream_; }
  const Deadline& deadline() const { return deadline_; }

  unsigned status() const override { return parser_.get().result_int(); }
  std::vector<std::string> header_values(std::string_view name) const override {
    std::vector<std::string> values;
    const auto range = parser_.get().equal_range(name);
    for (auto it = range.first; it != range.second; ++it) values.emplace_back(it->value());
    return values;
  }
  // Empty when the body is chunked or runs until the connection closes.
  std::optional<std::uint64_t> declared_length() const override {
    const auto length = parser_.content_length();
    if (!length) return std::nullopt;
    return *length;
  }

  // The piece returned points into this object's buffer, so it must be used before the next read
  // and while the response lives. Reads must not overlap, as they share that buffer and the
  // parser.
  asio::awaitable<BodyPiece> read_some() override {
    // The stream's timer and its operations stay on the stream's own strand.
    auto reading = asio::co_spawn(strand_, read_piece(), asio::use_awaitable);
    co_return co_await std::move(reading);
  }

 private:
  // Lends the piece buffer to the parser, which lowers the body size by what it fills in: 60,000
  // left of 65,536 means 5,536 bytes arrived. A full buffer is reported as need_buffer, which is
  // normal here. A step may consume framing alone and yield no bytes, so the loop goes on until
  // there is data or the message is complete. A connection lost midway gives Failed, not End, so a
  // truncated body can be told from a whole one.
  asio::awaitable<BodyPiece> read_piece() {
    while (!parser_.is_done()) {
      parser_.get().body().data = piece_.data();
      parser_.get().body().size = piece_.size();
      deadline_.arm(lowest_of(*stream_));
      auto [error, used] = co_await http::async_read_some(*stream_, buffer_, parser_, kTuple);
      if (error && error != http::error::need_buffer)
        co_return BodyPiece{BodyPiece::Kind::Failed, {}};
      const std::size_t got = piece_.size() - parser_.get().body().size;
      if (got > 0) co_return BodyPiece{BodyPiece::Kind::Data, {piece_.data(), got}};
    }
    co_return BodyPiece{BodyPiece::Kind::End, {}};
  }

  Strand strand_;
  std::unique_ptr<Stream> stream_;
  Deadline deadline_;
  // May already hold body bytes that arrived along with the head, so the body reads must go on
  // using this same buffer.
  beast::flat_buffer buffer_;
  http::response_parser<http::buffer_body> parser_;
  std::array<std::uint8_t, kPiece> piece_{};
};

// Returns true once the whole request has been written; the response is not looked at here. A body
// in memory goes out as one message under one idle window, while a file follows its head in
// pieces, each with its own window.
template <typename Stream>
asio::awaitable<bool> write_request(Stream& stream, const Deadline& deadline, const Target& target,
                                    HttpRequest& request) {
  const http::verb verb = http::string_to_verb(request.method);
  if (!request.body_file) {
    http::request<http::string_body> message{verb, target.target, 11};
    message.set(http::field::host, target.host_header);
    // Inserting keeps a repeated name as a further field, where setting would replace the earlier
    // one.
    for (const auto& [name, value] : request.headers) message.insert(name, value);
    message.body() = request.body;
    // Sets the Content-Length from the body, so it must come after the body is assigned.
    message.prepare_payload();
    deadline.arm(lowest_of(stream));
    auto [error, written] = co_await http::async_write(stream, message, kTuple);
    // Wipes the message's own copy of the body, whether or not the write succeeded.
    OPENSSL_cleanse(message.body().data(), message.body().size());
    co_return !error;
  }

  // Opened before the head is sent, so an unreadable file fails without a half-sent request.
  ReadFile file(*request.body_file);
  if (!file.ok()) co_return false;
  http::request<http::empty_body> message{verb, target.target, 11};
  message.set(http::field::host, target.host_header);
  for (const auto& [name, value] : request.headers) message.insert(name, value);
  // A length given by the caller is kept; otherwise the file's current size is declared.
  if (message.find(http::field::content_length) == message.end()) {
    std::error_code size_error;
    const auto size = std::filesystem::file_size(*request.body_file, size_error);
    if (size_error) co_return false;
    message.content_length(size);
  }
  // The message type has no body, so just the head is serialized; the file's bytes then follow it
  // raw on the stream.
  http::request_serializer<http::empty_body> head(message);
  deadline.arm(lowest_of(stream));
  auto [head_error, head_bytes] = co_await http::async_write_header(stream, head, kTuple);
  if (head_error) co_return false;
  // The body goes out piece by piece; each piece must leave within the idle window.
  std::vector<std::uint8_t> piece(kPiece);
  while (true) {
    const ssize_t n = file.read(piece);
    if (n < 0) co_return false;
    if (n == 0) co_return true;
    deadline.arm(lowest_of(stream));
    auto [error, written] = co_await asio::async_write(
        stream, asio::buffer(piece.data(), static_cast<std::size_t>(n)), kTuple);
    if (error) co_return false;
  }
}

// Runs on the request's strand and owns the response from the start, so each early null return
// also closes the connection.
template <typename Stream>
asio::awaitable<std::unique_ptr<HttpResponse>> exchange(
    std::unique_ptr<BeastResponse<Stream>> response, Target target, HttpRequest request) {
  Stream& stream = response->stream();
  const Deadline& deadline = response->deadline();
  // Not renewed between connecting and the TLS handshake, so the two share this one window.
  deadline.arm(lowest_of(stream));
  constexpr bool secure = std::is_same_v<Stream, fw::net::TlsStream>;
  if constexpr (secure) {
    // Must come before the handshake, which relies on the host name given here.
    if (!fw::net::prepare_tls_client(stream, target.host)) co_return nullptr;
  }
  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [resolve_error, endpoints] =
      co_await resolver.async_resolve(target.host, target.port, kTuple);
  if (resolve_error) co_return nullptr;
  auto [connect_error, endpoint] = co_await lowest_of(stream).async_connect(endpoints, kTuple);
  if (connect_error) co_return nullptr;
  if constexpr (secure) {
    auto [handshake_error] = co_await stream.async_handshake(ssl::stream_base::client, kTuple);
    if (handshake_error) co_return nullptr;
  }
  const bool sent = co_await write_request(stream, deadline, target, request);
  // Header values can carry credentials, so the request's copies are wiped as soon as the write
  // ends, before its outcome is checked.
  for (auto& [name, value] : request.headers) OPENSSL_cleanse(value.data(), value.size());
  if (!sent) co_return nullptr;
  deadline.arm(lowest_of(stream));
  auto [error, used] =
      co_await http::async_read_header(stream, response->buffer(), response->parser(), kTuple);
  if (error) co_return nullptr;
  // From here the caller owns the connection and reads the body through the response.
  co_return std::unique_ptr<HttpResponse>(std::move(response));
}

class BeastArtifactHttp : public ArtifactHttp {
 public:
  explicit BeastArtifactHttp(ssl::context tls) : tls_(std::move(tls)) {}

  // Returns null for a URL that does not parse, has no host or has a scheme other than http or
  // https. The deadline is made before any network step, so resolving and connecting count towards
  // the total limit. The stream is built on the same strand the exchange is spawned on, which
  // keeps its timer and its operations from running at the same time.
  asio::awaitable<std::unique_ptr<HttpResponse>> send(HttpRequest request) override {
    auto target = parse_target(request.url);
    if (!target) co_return nullptr;
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    const Deadline deadline(request.time_limit, request.idle_limit);
    if (target->secure) {
      auto stream = std::make_unique<fw::net::TlsStream>(strand, tls_);
      auto response =
          std::make_unique<BeastResponse<fw::net::TlsStream>>(strand, std::move(stream), deadline);
      auto work = exchange(std::move(response), std::move(*target), std::move(request));
      auto running = asio::co_spawn(strand, std::move(work), asio::use_awaitable);
      co_return co_await std::move(running);
    }
    auto stream = std::make_unique<beast::tcp_stream>(strand);
    auto response =
        std::make_unique<BeastResponse<beast::tcp_stream>>(strand, std::move(stream), deadline);
    auto work = exchange(std::move(response), std::move(*target), std::move(request));
    auto running = asio::co_spawn(strand, std::move(work), asio::use_awaitable);
    co_return co_await std::move(running);
  }

 private:
  // One context serves all HTTPS requests of this client; each still gets its own stream.
  ssl::context tls_;
};

}  // namespace

tenvora::Result<std::shared_ptr<ArtifactHttp>> make_artifact_http() {
  auto tls = fw::net::make_tls_client_context();
  if (!tls) return tenvora::fail("could not initialize Remote HTTP");
  return std::shared_ptr<ArtifactHttp>(std::make_shared<BeastArtifactHttp>(std::move(*tls)));
}

}  // namespace tenvora_remote::artifact
