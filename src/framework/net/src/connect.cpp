#include "connect.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <memory>
#include <tuple>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace fw::net::detail {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using tenvora::ErrorKind;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// The resolver and whether the deadline cancelled it, shared with the watchdog's handler, which
// may run after the resolving coroutine has moved on.
struct Resolving {
  explicit Resolving(const asio::any_io_executor& executor) : resolver(executor) {}
  tcp::resolver resolver;
  bool cut = false;
};

asio::awaitable<tenvora::Result<std::vector<tcp::endpoint>>> resolve(const NetUrl& url,
                                                                     bool loopback_only,
                                                                     const Deadline& deadline) {
  auto executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<Resolving>(executor);
  // Name resolution has no time-out of its own: a watchdog cancels it at the deadline.
  asio::steady_timer watchdog(executor);
  if (auto until = deadline.next()) {
    watchdog.expires_at(*until);
    watchdog.async_wait([state](boost::system::error_code ec) {
      if (ec) return;
      state->cut = true;
      state->resolver.cancel();
    });
  }
  auto [error, results] = co_await state->resolver.async_resolve(url.host, url.port, kTuple);
  watchdog.cancel();
  if (state->cut) co_return tenvora::fail(ErrorKind::TimedOut, kTimedOut);
  if (error) co_return tenvora::fail(ErrorKind::Unreachable, kUnreachable);
  std::vector<tcp::endpoint> endpoints;
  for (const auto& entry : results)
    if (!loopback_only || entry.endpoint().address().is_loopback())
      endpoints.push_back(entry.endpoint());
  if (endpoints.empty()) {
    if (loopback_only) co_return tenvora::fail(ErrorKind::Refused, kNotLoopback);
    co_return tenvora::fail(ErrorKind::Unreachable, kUnreachable);
  }
  co_return endpoints;
}

// A socket for the endpoint, opened close-on-exec: Asio opens its own without, and a program the
// shell (or WebKit, whose web processes inherit every descriptor not so marked) starts in the
// moment before a flag could be set would hold the connection.
boost::system::error_code open_for(tcp::socket& socket, const tcp::endpoint& endpoint) {
  boost::system::error_code ec;
  socket.close(ec);
  const auto protocol = endpoint.protocol();
  const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) return {errno, boost::system::system_category()};
  socket.assign(protocol, fd, ec);
  if (ec) ::close(fd);
  return ec;
}

}  // namespace

Deadline::Deadline(std::optional<std::chrono::milliseconds> total,
                   std::optional<std::chrono::milliseconds> idle)
    : idle_(idle) {
  if (total) total_ = Clock::now() + *total;
}

std::optional<Clock::time_point> Deadline::next() const {
  std::optional<Clock::time_point> out = total_;
  if (idle_) {
    const auto idle_end = Clock::now() + *idle_;
    if (!out || idle_end < *out) out = idle_end;
  }
  return out;
}

void Deadline::arm(boost::beast::tcp_stream& stream) {
  armed_ = next();
  if (armed_)
    stream.expires_at(*armed_);
  else
    stream.expires_never();
}

bool Deadline::ran_out(const boost::system::error_code& ec) const {
  if (!ec) return false;
  if (ec == boost::beast::error::timeout) return true;
  return armed_ && Clock::now() >= *armed_;
}

asio::awaitable<tenvora::Result<void>> connect_tcp(boost::beast::tcp_stream& stream,
                                                   const NetUrl& url, bool loopback_only,
                                                   Deadline& deadline) {
  if (loopback_only && !is_loopback_host(url.host))
    co_return tenvora::fail(ErrorKind::Refused, kNotLoopback);
  auto endpoints = co_await resolve(url, loopback_only, deadline);
  if (!endpoints) co_return std::move(endpoints).take_error();
  deadline.arm(stream);
  // Each address in turn, as a range connect would, each on a socket of our own opening.
  boost::system::error_code error = asio::error::host_not_found;
  for (const auto& endpoint : *endpoints) {
    error = open_for(stream.socket(), endpoint);
    if (error) continue;
    std::tie(error) = co_await stream.async_connect(endpoint, kTuple);
    if (!error || deadline.ran_out(error)) break;
  }
  if (deadline.ran_out(error)) co_return tenvora::fail(ErrorKind::TimedOut, kTimedOut);
  if (error) co_return tenvora::fail(ErrorKind::Unreachable, kUnreachable);
  // Small frames answer each other: waiting to fill a segment would hold each one until the
  // peer's delayed acknowledgement.
  boost::system::error_code ignored;
  stream.socket().set_option(asio::ip::tcp::no_delay(true), ignored);
  co_return tenvora::Result<void>();
}

asio::awaitable<tenvora::Result<void>> handshake_tls(TlsStream& stream, const NetUrl& url,
                                                     Deadline& deadline) {
  if (!prepare_tls_client(stream, url.host))
    co_return tenvora::fail(ErrorKind::Unreachable, kTlsFailed);
  deadline.arm(boost::beast::get_lowest_layer(stream));
  auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::client, kTuple);
  if (deadline.ran_out(error)) co_return tenvora::fail(ErrorKind::TimedOut, kTimedOut);
  if (error) co_return tenvora::fail(ErrorKind::Unreachable, kTlsFailed);
  co_return tenvora::Result<void>();
}

}  // namespace fw::net::detail
