/*
 * Sends one HTTPS request per call to a fixed relay host over a new TLS connection and reports the
 * result as a status, an optional body and an optional failure. make_relay_http parses the origin
 * and builds the TLS context once; send then hands each request to exchange, which connects,
 * writes, reads the header, asks the caller's read_body whether the body is wanted, and reads it
 * under a size limit. The object must outlive a running send, because the coroutine uses its host
 * names and TLS context.
 */
#include <openssl/crypto.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "framework/net/https_url.hpp"
#include "framework/net/tls_client.hpp"
#include "tenvora_remote/relay_client/relay_http.hpp"

namespace tenvora_remote {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;

// With this token an asynchronous call yields its error code as a value beside the result instead
// of throwing, so exchange can turn each error into a RelayFailure.
constexpr auto kTuple = net::as_tuple(net::use_awaitable);

class BeastRelayHttp : public RelayHttp {
 public:
  BeastRelayHttp(std::string host, std::string port, std::string host_header,
                 std::chrono::milliseconds timeout, ssl::context tls)
      : host_(std::move(host)),
        port_(std::move(port)),
        host_header_(std::move(host_header)),
        timeout_(timeout),
        tls_(std::move(tls)) {}

  net::awaitable<RelayOutcome> send(RelayRequest request,
                                    std::function<bool(unsigned)> read_body) override {
    co_return co_await fw::net::on_own_strand(exchange(std::move(request), std::move(read_body)));
  }

 private:
  net::awaitable<RelayOutcome> exchange(RelayRequest request,
                                        std::function<bool(unsigned)> read_body) {
    // Unreachable is the answer of each early return until a response header has been read.
    RelayOutcome out{RelayFailure::Unreachable, {}};

    fw::net::TlsStream stream(co_await net::this_coro::executor, tls_);
    // One deadline for everything the stream does from here on.
    beast::get_lowest_layer(stream).expires_after(timeout_);
    const bool connected = co_await fw::net::tls_connect(stream, host_, port_);
    if (!connected) co_return out;

    http::request<http::string_body> message{http::string_to_verb(request.method), request.path,
                                             11};
    message.set(http::field::host, host_header_);
    for (const auto& [name, value] : request.headers) message.insert(name, value);
    message.body() = std::move(request.body);
    message.prepare_payload();
    auto [write_error, written] = co_await http::async_write(stream, message, kTuple);
    // Request bodies may carry tokens.
    OPENSSL_cleanse(message.body().data(), message.body().size());
    // Checked only after the wipe, so the body is overwritten on a failed write too.
    if (write_error) co_return out;

    // Shared by both reads: the header read may already pull in the first body bytes, and they
    // wait here.
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // The declared length is judged after the status is known, not by the header parser.
    parser.body_limit(boost::none);
    auto [header_error, header_bytes] =
        co_await http::async_read_header(stream, buffer, parser, kTuple);
    if (header_error) co_return out;
    out.response.status = parser.get().result_int();
    // From here a status exists, so even a 500 is no failure; a refused body is simply left empty.
    out.failure.reset();
    if (!read_body(out.response.status)) co_return out;

    if (auto length = parser.content_length(); length && *length > kRelayBodyLimit) {
      out.failure = RelayFailure::TooLarge;
      co_return out;
    }
    // A chunked response declares no length and passes the check above, so the parser has to
    // enforce the limit while reading.
    parser.body_limit(kRelayBodyLimit);
    auto [body_error, body_bytes] = co_await http::async_read(stream, buffer, parser, kTuple);
    if (body_error == http::error::body_limit) {
      out.failure = RelayFailure::TooLarge;
    } else if (body_error) {
      out.failure = RelayFailure::BodyFailed;
    } else {
      out.response.body = std::move(parser.get().body());
    }
    co_return out;
  }

  std::string host_, port_, host_header_;
  std::chrono::milliseconds timeout_;
  ssl::context tls_;
};

}  // namespace

tenvora::Result<std::shared_ptr<RelayHttp>> make_relay_http(const std::string& origin,
                                                            std::chrono::milliseconds timeout) {
  const auto failed = [] { return tenvora::fail("could not initialize Remote HTTP"); };
  auto url = fw::net::parse_https_url(origin);
  if (!url) return failed();
  auto tls = fw::net::make_tls_client_context();
  if (!tls) return failed();
  return std::shared_ptr<RelayHttp>(
      std::make_shared<BeastRelayHttp>(std::move(url->host), std::move(url->port),
                                       std::move(url->host_header), timeout, std::move(*tls)));
}

}  // namespace tenvora_remote
