#include "framework/updater/https_get.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "framework/net/https_url.hpp"
#include "framework/net/tls_client.hpp"

namespace fw::updater {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

constexpr auto kTuple = net::as_tuple(net::use_awaitable);

// What one exchange gave: a response, or the error text. co_spawn needs a result it can
// default-construct, which Result is not.
struct Outcome {
  std::string error;
  HttpsResponse response;
};

Outcome failed(std::string text) {
  return Outcome{std::move(text), {}};
}

net::awaitable<Outcome> exchange(fw::net::HttpsUrl target, std::string method, std::string accept,
                                 std::string body, std::chrono::milliseconds idle_limit) {
  const auto unreachable = [&] { return failed("could not reach " + target.host_header); };
  auto tls = fw::net::make_tls_client_context();
  if (!tls) co_return failed("could not set up TLS");

  fw::net::TlsStream stream(co_await net::this_coro::executor, *tls);
  auto& socket = beast::get_lowest_layer(stream);
  socket.expires_after(idle_limit);
  const bool connected = co_await fw::net::tls_connect(stream, target.host, target.port);
  if (!connected) co_return unreachable();

  http::request<http::string_body> request{http::string_to_verb(method), target.target, 11};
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
  auto target = fw::net::parse_https_url(url);
  if (!target) co_return tenvora::fail("not an https URL: " + url);
  auto outcome = co_await fw::net::on_own_strand(exchange(
      std::move(*target), std::move(method), std::move(accept), std::move(body), idle_limit));
  if (!outcome.error.empty()) co_return tenvora::fail(std::move(outcome.error));
  co_return std::move(outcome.response);
}

}  // namespace fw::updater
