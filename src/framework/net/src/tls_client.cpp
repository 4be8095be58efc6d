#include "framework/net/tls_client.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>

namespace fw::net {

namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

bool is_ip_address(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

std::optional<ssl::context> make_tls_client_context() {
  ssl::context tls(ssl::context::tls_client);
  boost::system::error_code ec;
  tls.set_default_verify_paths(ec);
  if (ec) return std::nullopt;
  return tls;
}

asio::awaitable<bool> tls_connect(TlsStream& stream, const std::string& host,
                                  const std::string& port) {
  // Servers are named by host name only; an address is never sent as SNI.
  if (!is_ip_address(host) && !SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
    co_return false;
  stream.set_verify_mode(ssl::verify_peer);
  stream.set_verify_callback(ssl::host_name_verification(host));

  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(host, port, kTuple);
  if (resolve_error) co_return false;
  auto [connect_error, endpoint] =
      co_await boost::beast::get_lowest_layer(stream).async_connect(endpoints, kTuple);
  if (connect_error) co_return false;
  auto [handshake_error] = co_await stream.async_handshake(ssl::stream_base::client, kTuple);
  co_return !handshake_error;
}

}  // namespace fw::net
