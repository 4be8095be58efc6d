#include "framework/updater/https_get.hpp"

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

namespace fw::updater {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using net::ip::tcp;

constexpr auto kTuple = net::as_tuple(net::use_awaitable);

struct Target {
  std::string host, port, host_header, path;
};

tenvora::Result<Target> parse_target(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || parsed->scheme() != "https" || parsed->host().empty())
    return tenvora::fail("not an https URL: " + url);
  Target t;
  t.host = parsed->host_address();
  t.port = parsed->has_port() ? std::string(parsed->port()) : "443";
  t.host_header =
      parsed->has_port() ? std::string(parsed->host()) + ":" + t.port : std::string(parsed->host());
  t.path = std::string(parsed->encoded_target());
  if (t.path.empty()) t.path = "/";
  return t;
}

bool is_ip_address(const std::string& host) {
  boost::system::error_code ec;
  net::ip::make_address(host, ec);
  return !ec;
}

// What one exchange gave: a response, or the error text. co_spawn needs a result it can
// default-construct, which Result is not.
struct Outcome {
  std::string error;
  HttpsResponse response;
};

Outcome failed(std::string text) {
  return Outcome{std::move(text), {}};
}

net::awaitable<Outcome> exchange(Target target, std::string method, std::string accept,
                                 std::string body, std::chrono::milliseconds idle_limit) {
  const auto unreachable = [&] { return failed("could not reach " + target.host_header); };
  const auto executor = co_await net::this_coro::executor;
  ssl::context tls(ssl::context::tls_client);
  boost::system::error_code ec;
  tls.set_default_verify_paths(ec);
  if (ec) co_return failed("could not set up TLS");

  beast::ssl_stream<beast::tcp_stream> stream(executor, tls);
  auto& socket = beast::get_lowest_layer(stream);
  socket.expires_after(idle_limit);
  if (!is_ip_address(target.host) &&
      !SSL_set_tlsext_host_name(stream.native_handle(), target.host.c_str()))
    co_return unreachable();
  stream.set_verify_mode(ssl::verify_peer);
  stream.set_verify_callback(ssl::host_name_verification(target.host));

  tcp::resolver resolver(executor);
  auto [resolve_error, endpoints] =
      co_await resolver.async_resolve(target.host, target.port, kTuple);
  if (resolve_error) co_return unreachable();
  auto [connect_error, endpoint] = co_await socket.async_connect(endpoints, kTuple);
  if (connect_error) co_return unreachable();
  auto [handshake_error] = co_await stream.async_handshake(ssl::stream_base::client, kTuple);
  if (handshake_error) co_return unreachable();

  http::request<http::string_body> request{http::string_to_verb(method), target.path, 11};
  request.set(http::field::host, target.host_header);
  if (!accept.empty()) request.set(http::field::accept, accept);
  if (!body.empty()) request.set(http::field::content_type, "application/json");
  request.body() = std::move(body);
  request.prepare_payload();
  socket.expires_after(idle_limit);
  auto [write_error, written] = co_await http::async_write(stream, request, kTuple);
  if (write_error) co_return unreachable();

  beast::flat_buffer buffer;
  http::response_parser<http::vector_body<std::uint8_t>> parser;
  parser.body_limit(boost::none);
  while (!parser.is_done()) {
    socket.expires_after(idle_limit);
    auto [read_error, read] = co_await http::async_read_some(stream, buffer, parser, kTuple);
    if (read_error) co_return failed("the response from " + target.host_header + " was cut off");
  }
  co_return Outcome{{}, HttpsResponse{parser.get().result_int(), std::move(parser.get().body())}};
}

}  // namespace

net::awaitable<tenvora::Result<HttpsResponse>> https_request(std::string method, std::string url,
                                                             std::string accept, std::string body,
                                                             std::chrono::milliseconds idle_limit) {
  auto target = parse_target(url);
  if (!target) co_return std::move(target).take_error();
  // The stream's timer and its operations share one strand.
  auto strand = net::make_strand(co_await net::this_coro::executor);
  auto outcome = co_await net::co_spawn(strand,
                                        exchange(std::move(*target), std::move(method),
                                                 std::move(accept), std::move(body), idle_limit),
                                        net::use_awaitable);
  if (!outcome.error.empty()) co_return tenvora::fail(std::move(outcome.error));
  co_return std::move(outcome.response);
}

}  // namespace fw::updater
