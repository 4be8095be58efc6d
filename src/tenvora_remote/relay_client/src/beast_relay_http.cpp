#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>

#include "tenvora_remote/relay_client/relay_http.hpp"

namespace tenvora_remote {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using net::ip::tcp;

constexpr auto kTuple = net::as_tuple(net::use_awaitable);

bool is_ip_address(const std::string& host) {
  boost::system::error_code ec;
  net::ip::make_address(host, ec);
  return !ec;
}

class BeastRelayHttp : public RelayHttp {
 public:
  BeastRelayHttp(std::string host, std::string port, std::string host_header,
                 std::chrono::milliseconds timeout, std::unique_ptr<ssl::context> tls)
      : host_(std::move(host)),
        port_(std::move(port)),
        host_header_(std::move(host_header)),
        timeout_(timeout),
        tls_(std::move(tls)) {}

  net::awaitable<RelayOutcome> send(RelayRequest request,
                                    std::function<bool(unsigned)> read_body) override {
    // The stream's timer and its operations share one strand.
    auto strand = net::make_strand(co_await net::this_coro::executor);
    co_return co_await net::co_spawn(strand, exchange(std::move(request), std::move(read_body)),
                                     net::use_awaitable);
  }

 private:
  net::awaitable<RelayOutcome> exchange(RelayRequest request,
                                        std::function<bool(unsigned)> read_body) {
    const auto executor = co_await net::this_coro::executor;
    RelayOutcome out{RelayFailure::Unreachable, {}};

    beast::ssl_stream<beast::tcp_stream> stream(executor, *tls_);
    // One deadline for everything the stream does from here on.
    beast::get_lowest_layer(stream).expires_after(timeout_);
    if (!is_ip_address(host_) && !SSL_set_tlsext_host_name(stream.native_handle(), host_.c_str()))
      co_return out;
    stream.set_verify_mode(ssl::verify_peer);
    stream.set_verify_callback(ssl::host_name_verification(host_));

    tcp::resolver resolver(executor);
    auto [resolve_error, endpoints] = co_await resolver.async_resolve(host_, port_, kTuple);
    if (resolve_error) co_return out;
    auto [connect_error, endpoint] =
        co_await beast::get_lowest_layer(stream).async_connect(endpoints, kTuple);
    if (connect_error) co_return out;
    auto [handshake_error] = co_await stream.async_handshake(ssl::stream_base::client, kTuple);
    if (handshake_error) co_return out;

    http::request<http::string_body> message{http::string_to_verb(request.method), request.path,
                                             11};
    message.set(http::field::host, host_header_);
    for (const auto& [name, value] : request.headers) message.insert(name, value);
    message.body() = std::move(request.body);
    message.prepare_payload();
    auto [write_error, written] = co_await http::async_write(stream, message, kTuple);
    // Request bodies may carry tokens.
    OPENSSL_cleanse(message.body().data(), message.body().size());
    if (write_error) co_return out;

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // The declared length is judged after the status is known, not by the header parser.
    parser.body_limit(boost::none);
    auto [header_error, header_bytes] =
        co_await http::async_read_header(stream, buffer, parser, kTuple);
    if (header_error) co_return out;
    out.response.status = parser.get().result_int();
    out.failure.reset();
    if (!read_body(out.response.status)) co_return out;

    if (auto length = parser.content_length(); length && *length > kRelayBodyLimit) {
      out.failure = RelayFailure::TooLarge;
      co_return out;
    }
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
  std::unique_ptr<ssl::context> tls_;
};

}  // namespace

tenvora::Result<std::shared_ptr<RelayHttp>> make_relay_http(const std::string& origin,
                                                            std::chrono::milliseconds timeout) {
  const auto failed = [] { return tenvora::fail("could not initialize Remote HTTP"); };
  auto url = boost::urls::parse_uri(origin);
  if (!url || url->scheme() != "https" || url->host().empty()) return failed();
  std::string host = url->host_address();
  std::string port = url->has_port() ? std::string(url->port()) : "443";
  std::string host_header = url->has_port() ? host + ":" + port : host;

  auto tls = std::make_unique<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ec;
  tls->set_default_verify_paths(ec);
  if (ec) return failed();
  return std::shared_ptr<RelayHttp>(std::make_shared<BeastRelayHttp>(
      std::move(host), std::move(port), std::move(host_header), timeout, std::move(tls)));
}

}  // namespace tenvora_remote
