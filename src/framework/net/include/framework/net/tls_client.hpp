#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <optional>
#include <string>

namespace fw::net {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// A client context trusting the system store (tests set SSL_CERT_FILE); empty when the store
// cannot be loaded.
std::optional<boost::asio::ssl::context> make_tls_client_context();

// Names the server (SNI), requires its certificate to match `host`, then resolves, connects and
// handshakes. False on any failure. The deadline is the caller's: set it on the stream first.
boost::asio::awaitable<bool> tls_connect(TlsStream& stream, const std::string& host,
                                         const std::string& port);

// Runs `work` on a fresh strand, so a stream's timer and its operations never race.
template <typename T>
boost::asio::awaitable<T> on_own_strand(boost::asio::awaitable<T> work) {
  namespace asio = boost::asio;
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(strand, std::move(work), asio::use_awaitable);
}

}  // namespace fw::net
