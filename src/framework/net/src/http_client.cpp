/*
 * Sends one HTTP request over its own connection and reads the response in two stages.
 * HttpClient::open checks the request, builds an exchange on a new strand, and returns once the
 * response head has arrived; the body stays on the connection until a read_body call pulls it
 * through a sink. The exchange holds the parser, the read buffer and the deadline that both stages
 * share, so start has to succeed before the body is read, and the body can be read once. Failures
 * come back as Result errors, with time-outs told apart from other causes.
 */
#include "framework/net/http_client.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>

#include "any_stream.hpp"
#include "connect.hpp"
#include "framework/net/tls_client.hpp"
#include "framework/net/url.hpp"
#include "header_checks.hpp"
#include "on_strand.hpp"

namespace fw::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tenvora::ErrorKind;

namespace {

// Makes each operation return its error code in a tuple instead of throwing, so the code can
// choose the error kind itself.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// The most body bytes held in one piece, sending or receiving: 65536.
constexpr std::size_t kPiece = 64 * 1024;

// Fixed texts, so an error built from them repeats no part of a URL, a header or a body.
constexpr const char* kInvalidUrl = "invalid URL";
constexpr const char* kInvalidHeader = "invalid request header";
constexpr const char* kFileUnreadable = "could not read the request body file";
constexpr const char* kFileChanged = "the request body file changed while it was sent";
constexpr const char* kLengthMismatch = "Content-Length does not match the request body";
constexpr const char* kNotSent = "could not send the request";
constexpr const char* kNoResponse = "no response";
constexpr const char* kInvalidResponse = "invalid response";
constexpr const char* kTooLarge = "the response body is too large";
constexpr const char* kCutOff = "the response body was cut off";
constexpr const char* kBodyFailed = "the response body could not be read";
constexpr const char* kBodyTaken = "the response body was already read";
constexpr const char* kBodyRefused = "the response body was refused by its reader";

// An open file descriptor, closed with the object.
class File {
 public:
  // Takes ownership of the result of open(); a negative value is kept and is not closed.
  explicit File(int fd) : fd_(fd) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `want` bytes at `offset`; fewer only at the end of the file; -1 on an error.
long read_fully(int fd, off_t offset, char* data, std::size_t want) {
  std::size_t got = 0;
  while (got < want) {
    // pread takes its offset explicitly, so a short read continues at offset + got and an
    // interrupted one is repeated unchanged.
    const ssize_t n = ::pread(fd, data + got, want - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

// Reads on the blocking executor when there is one, so a slow disk does not hold up the
// connection's strand; without one it reads in place. The caller's buffer and descriptor must stay
// valid until this completes.
asio::awaitable<long> read_piece(const std::optional<asio::any_io_executor>& blocking, int fd,
                                 off_t offset, char* data, std::size_t want) {
  if (!blocking) co_return read_fully(fd, offset, data, want);
  // The coroutine reads its captures from the lambda object, so `job` has to stay alive in this
  // frame until the await below has finished.
  auto job = [fd, offset, data, want]() -> asio::awaitable<long> {
    co_return read_fully(fd, offset, data, want);
  };
  auto spawned = detail::on_strand(*blocking, job());
  const long got = co_await std::move(spawned);
  co_return got;
}

// Holds a reference, so it must be declared after the vector: it is then destroyed first, while
// the bytes still exist.
struct WipeOnExit {
  std::vector<char>& bytes;
  ~WipeOnExit() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Errors that mean the connection ended before the response was complete, including a TLS stream
// closed without its closing alert.
bool cut_off(const boost::system::error_code& ec) {
  return ec == http::error::partial_message || ec == http::error::end_of_stream ||
         ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
         ec == asio::error::connection_reset;
}

}  // namespace

namespace detail {

// One connection carrying one request and its response; every operation runs on its strand.
class Exchange {
 public:
  explicit Exchange(asio::strand<asio::any_io_executor> strand) : strand_(std::move(strand)) {}
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  virtual ~Exchange() = default;

  const asio::strand<asio::any_io_executor>& strand() const { return strand_; }
  const http::response_parser<http::buffer_body>& parser() const { return parser_; }

  virtual asio::awaitable<tenvora::Result<void>> start(
      HttpRequest request, NetUrl url, std::optional<asio::any_io_executor> blocking) = 0;
  virtual asio::awaitable<tenvora::Result<std::uint64_t>> read_body_into(
      std::uint64_t limit, HttpResponse::AwaitedBodySink take) = 0;

 protected:
  asio::strand<asio::any_io_executor> strand_;
  http::response_parser<http::buffer_body> parser_;
  // Reading the head may also bring in the first body bytes; they wait here, so the body must be
  // read with this same buffer.
  beast::flat_buffer buffer_;
  bool body_taken_ = false;
};

class StreamExchange final : public Exchange {
 public:
  StreamExchange(asio::strand<asio::any_io_executor> strand, AnyStream stream)
      : Exchange(std::move(strand)), stream_(std::move(stream)) {}

  asio::awaitable<tenvora::Result<void>> start(
      HttpRequest request, NetUrl url, std::optional<asio::any_io_executor> blocking) override {
    // The total limit starts counting here, so it covers resolving, connecting, the handshake, the
    // request and the response together.
    deadline_.emplace(request.time_limit, request.idle_limit);
    // Without TLS only loopback addresses are accepted.
    auto connected = co_await detail::connect_tcp(stream_.tcp(), url, !url.secure, *deadline_);
    if (!connected) co_return std::move(connected).take_error();
    auto shaken = co_await stream_.secure(url, *deadline_);
    if (!shaken) co_return std::move(shaken).take_error();
    // Noted now because the request is moved away on the next line, and read_head needs it.
    head_only_ = request.method == "HEAD";
    auto sending = send(std::move(request), url, std::move(blocking));
    auto sent = co_await std::move(sending);
    if (!sent) co_return std::move(sent).take_error();
    co_return co_await read_head();
  }

  asio::awaitable<tenvora::Result<std::uint64_t>> read_body_into(
      std::uint64_t limit, HttpResponse::AwaitedBodySink take) override {
    // The flag is set before anything is read, so a second call is refused even when the first one
    // failed.
    if (body_taken_) co_return tenvora::fail(ErrorKind::Other, kBodyTaken);
    body_taken_ = true;
    // A declared length above the limit fails before any body is read. A response that declares
    // none is caught by the count in the loop.
    if (auto declared = parser_.content_length(); declared && *declared > limit)
      co_return tenvora::fail(ErrorKind::TooLarge, kTooLarge);
    std::uint64_t received = 0;
    // At least one byte even for a limit of 0, so that a body which should be empty can still be
    // seen to exceed it. A limit of 1000 gives a 1000-byte piece, a larger one at most kPiece.
    std::vector<char> piece(static_cast<std::size_t>(std::clamp<std::uint64_t>(limit, 1, kPiece)));
    // A piece may hold secrets or plaintext; it is wiped however the read ends.
    const WipeOnExit wipe{piece};
    while (!parser_.is_done()) {
      // The parser advances data and lowers size as it fills the piece, so both are set again for
      // each read.
      parser_.get().body().data = piece.data();
      parser_.get().body().size = piece.size();
      // Arming again for each read restarts the idle limit, while the total limit stays where it
      // was.
      deadline_->arm(stream_.tcp());
      auto [error, read] = co_await http::async_read_some(stream_, buffer_, parser_, kTuple);
      // The piece is full and more body is waiting: a normal result here, not a failure.
      if (error == http::error::need_buffer) error = {};
      if (error) co_return body_failure(error);
      // size now holds the space left over: 65536 - 60000 means 5536 bytes arrived.
      const std::size_t got = piece.size() - parser_.get().body().size;
      // received never exceeds limit, so the subtraction cannot wrap. With a limit of 100 and 60
      // received, a piece of 50 is refused before the sink sees it.
      if (got > limit - received) co_return tenvora::fail(ErrorKind::TooLarge, kTooLarge);
      received += got;
      // A read may advance the parser without yielding body bytes; the sink is not called with an
      // empty piece.
      if (got == 0) continue;
      // The next read waits for the sink, which sets the pace. The span is valid only until the
      // sink finishes, as the piece is then reused or wiped.
      const bool taken = co_await take(std::span<const char>(piece.data(), got));
      if (!taken) co_return tenvora::fail(ErrorKind::Refused, kBodyRefused);
    }
    co_return received;
  }

 private:
  tenvora::Error body_failure(const boost::system::error_code& error) const {
    // The deadline is asked first, since an operation cut short by a limit can also report an
    // error that looks like a closed connection.
    if (deadline_->ran_out(error)) return tenvora::fail(ErrorKind::TimedOut, kTimedOut);
    if (cut_off(error)) return tenvora::fail(ErrorKind::Closed, kCutOff);
    return tenvora::fail(ErrorKind::Other, kBodyFailed);
  }

  tenvora::Error send_failure(const boost::system::error_code& error) const {
    if (deadline_->ran_out(error)) return tenvora::fail(ErrorKind::TimedOut, kTimedOut);
    return tenvora::fail(ErrorKind::Unreachable, kNotSent);
  }

  asio::awaitable<tenvora::Result<void>> send(HttpRequest request, const NetUrl& url,
                                              std::optional<asio::any_io_executor> blocking) {
    auto& socket = stream_.tcp();
    http::request<http::string_body> message;
    message.version(11);
    message.method_string(request.method);
    message.target(url.target);
    message.set(http::field::host, url.host_header);
    // insert, unlike set, keeps repeated names as separate fields.
    for (const auto& [name, value] : request.headers) message.insert(name, value);

    if (!request.body_file) {
      message.body() = std::move(request.body);
      message.prepare_payload();
      deadline_->arm(socket);
      auto [error, written] = co_await http::async_write(stream_, message, kTuple);
      // Request bodies may carry tokens.
      OPENSSL_cleanse(message.body().data(), message.body().size());
      // Checked after the wipe, so the body is wiped when the write fails too.
      if (error) co_return send_failure(error);
      co_return tenvora::Result<void>();
    }

    File file(::open(request.body_file->c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // Checks the open descriptor rather than the path, so it describes the very file that is read.
    // Pipes and directories are refused, since the size must be known before the head is sent.
    if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode))
      co_return tenvora::fail(ErrorKind::Other, kFileUnreadable);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // The caller's own Content-Length must equal the file size as decimal text: "1300" for a file
    // of 1200 bytes fails before anything of the request is written.
    if (auto given = message.find(http::field::content_length); given != message.end()) {
      if (given->value() != std::to_string(size))
        co_return tenvora::fail(ErrorKind::Invalid, kLengthMismatch);
    } else {
      message.content_length(size);
    }
    // Only the head is written from the message, whose body is empty; the file's bytes follow
    // directly on the stream.
    http::request_serializer<http::string_body> head(message);
    deadline_->arm(socket);
    auto [head_error, head_written] = co_await http::async_write_header(stream_, head, kTuple);
    if (head_error) co_return send_failure(head_error);

    // A file of 150000 bytes goes out as 65536, 65536 and 18928. An empty file gives an empty
    // piece and skips the loop.
    std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size)));
    std::uint64_t sent = 0;
    while (sent < size) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - sent));
      const long got =
          co_await read_piece(blocking, file.fd(), static_cast<off_t>(sent), piece.data(), want);
      if (got < 0) co_return tenvora::fail(ErrorKind::Other, kFileUnreadable);
      // The file has shrunk since its size was taken, so the Content-Length already sent cannot be
      // met. Bytes added after that point are not read.
      if (static_cast<std::size_t>(got) != want)
        co_return tenvora::fail(ErrorKind::Other, kFileChanged);
      // Armed after the file read, so the idle limit covers the wait for the peer and not the
      // disk.
      deadline_->arm(socket);
      auto [error, written] =
          co_await asio::async_write(stream_, asio::buffer(piece.data(), want), kTuple);
      if (error) co_return send_failure(error);
      sent += want;
    }
    co_return tenvora::Result<void>();
  }

  asio::awaitable<tenvora::Result<void>> read_head() {
    // The body is bounded by read_body, which sees the status first.
    parser_.body_limit(boost::none);
    // A response to HEAD may declare a length but carries no body; without this the parser would
    // wait for bytes that do not come.
    parser_.skip(head_only_);
    deadline_->arm(stream_.tcp());
    auto [error, read] = co_await http::async_read_header(stream_, buffer_, parser_, kTuple);
    if (!error) co_return tenvora::Result<void>();
    if (deadline_->ran_out(error)) co_return tenvora::fail(ErrorKind::TimedOut, kTimedOut);
    // bad_version stands in for the whole category of Beast's HTTP errors. That category also
    // holds end_of_stream and partial_message, which are about the connection, so cut_off takes
    // them out again below.
    const bool malformed =
        error.category() == http::make_error_code(http::error::bad_version).category();
    if (malformed && !cut_off(error)) co_return tenvora::fail(ErrorKind::Invalid, kInvalidResponse);
    co_return tenvora::fail(ErrorKind::Unreachable, kNoResponse);
  }

  AnyStream stream_;
  // Empty until start sets it, because the limits arrive with the request.
  std::optional<Deadline> deadline_;
  bool head_only_ = false;
};

namespace {

// Holding the shared pointer by value keeps the exchange alive until its work is done. Calling
// start only creates the coroutine; its body runs once it is awaited through on_strand.
asio::awaitable<tenvora::Result<void>> start_exchange(
    std::shared_ptr<Exchange> exchange, HttpRequest request, NetUrl url,
    std::optional<asio::any_io_executor> blocking) {
  auto work = exchange->start(std::move(request), std::move(url), std::move(blocking));
  auto moved = on_strand(exchange->strand(), std::move(work));
  co_return co_await std::move(moved);
}

// Gives a plain sink the shape of an awaited one. The sink is taken by reference and must outlive
// the await.
asio::awaitable<bool> take_at_once(const HttpResponse::BodySink& take,
                                   std::span<const char> piece) {
  co_return take(piece);
}

asio::awaitable<tenvora::Result<std::uint64_t>> read_exchange_body(
    std::shared_ptr<Exchange> exchange, std::uint64_t limit, HttpResponse::AwaitedBodySink take) {
  auto work = exchange->read_body_into(limit, std::move(take));
  auto moved = on_strand(exchange->strand(), std::move(work));
  co_return co_await std::move(moved);
}

}  // namespace

}  // namespace detail

HttpResponse::HttpResponse(std::shared_ptr<detail::Exchange> exchange)
    : exchange_(std::move(exchange)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

unsigned HttpResponse::status() const {
  return exchange_->parser().get().result_int();
}

// The lookup ignores case and gives the first match, copied out of the parser. A field that is
// present but empty gives an empty string, not nullopt.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const auto& fields = exchange_->parser().get();
  auto found = fields.find(name);
  if (found == fields.end()) return std::nullopt;
  return std::string(found->value());
}

// nullopt when the response declares no length, as with a chunked body.
std::optional<std::uint64_t> HttpResponse::content_length() const {
  auto length = exchange_->parser().content_length();
  if (!length) return std::nullopt;
  return *length;
}

asio::awaitable<tenvora::Result<std::string>> HttpResponse::read_body(std::size_t limit) {
  std::string body;
  // Always accepts, so here only the limit or the connection can end the read early. On failure
  // the part collected so far is dropped with the frame.
  BodySink keep = [&body](std::span<const char> piece) {
    body.append(piece.data(), piece.size());
    return true;
  };
  HttpResponse::AwaitedBodySink awaited = [&keep](std::span<const char> piece) {
    return detail::take_at_once(keep, piece);
  };
  auto reading = detail::read_exchange_body(exchange_, limit, std::move(awaited));
  auto read = co_await std::move(reading);
  if (!read) co_return std::move(read).take_error();
  co_return body;
}

asio::awaitable<tenvora::Result<std::uint64_t>> HttpResponse::read_body_into(std::uint64_t limit,
                                                                             BodySink take) {
  // The reference to `take` holds because this coroutine's frame lasts until the read below has
  // completed.
  AwaitedBodySink awaited = [&take](std::span<const char> piece) {
    return detail::take_at_once(take, piece);
  };
  auto reading = detail::read_exchange_body(exchange_, limit, std::move(awaited));
  co_return co_await std::move(reading);
}

asio::awaitable<tenvora::Result<std::uint64_t>> HttpResponse::read_body_into(std::uint64_t limit,
                                                                             AwaitedBodySink take) {
  auto reading = detail::read_exchange_body(exchange_, limit, std::move(take));
  co_return co_await std::move(reading);
}

// With no executor given, request body files are read on the connection's own strand.
tenvora::Result<HttpClient> HttpClient::make(std::optional<asio::any_io_executor> blocking) {
  return HttpClient(std::move(blocking));
}

asio::awaitable<tenvora::Result<HttpResponse>> HttpClient::open(HttpRequest request) const {
  auto url = parse_url(request.url);
  // A URL that parses but has another scheme is refused as well.
  if (!url || (url->scheme != "http" && url->scheme != "https"))
    co_return tenvora::fail(ErrorKind::Invalid, kInvalidUrl);
  // The method goes into the request line as given, so it must be a token too: a space or line
  // break in it would change the request.
  if (!detail::valid_headers(request.headers) || !detail::valid_header_name(request.method))
    co_return tenvora::fail(ErrorKind::Invalid, kInvalidHeader);
  // Each request gets a strand of its own, so separate requests do not wait for one another.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  std::shared_ptr<detail::Exchange> exchange;
  if (url->secure) {
    auto tls = shared_tls_client_context();
    if (!tls) co_return tenvora::fail(ErrorKind::Other, kNoTlsContext);
    exchange = std::make_shared<detail::StreamExchange>(
        strand, detail::AnyStream::tls(strand, std::move(tls)));
  } else {
    exchange = std::make_shared<detail::StreamExchange>(strand, detail::AnyStream::plain(strand));
  }
  // The exchange is copied rather than moved, as the response below takes it over.
  auto starting = detail::start_exchange(exchange, std::move(request), std::move(*url), blocking_);
  auto started = co_await std::move(starting);
  if (!started) co_return std::move(started).take_error();
  co_return HttpResponse(std::move(exchange));
}

asio::awaitable<tenvora::Result<HttpReply>> HttpClient::fetch(HttpRequest request,
                                                              std::size_t body_limit) const {
  auto opening = open(std::move(request));
  auto opened = co_await std::move(opening);
  if (!opened) co_return std::move(opened).take_error();
  auto body = co_await opened->read_body(body_limit);
  if (!body) co_return std::move(body).take_error();
  // The status is not judged: a 404 is a successful fetch whose reply carries that status and its
  // body.
  co_return HttpReply{opened->status(), std::move(*body)};
}

}  // namespace fw::net
