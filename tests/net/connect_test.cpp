#include <fcntl.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <optional>
#include <string>

#include "connect.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// The clients exchange small frames that answer each other: a connection that waited to fill a
// segment would hold each one until the peer's delayed acknowledgement.
TEST(ConnectTcp, SendsSmallWritesWithoutWaiting) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto url = fw::net::parse_url(
      "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/");
  ASSERT_TRUE(url.has_value());

  boost::beast::tcp_stream stream(io);
  fw::net::detail::Deadline deadline(std::chrono::seconds(5), std::nullopt);
  auto connected = asio::co_spawn(io, fw::net::detail::connect_tcp(stream, *url, true, deadline),
                                  asio::use_future);
  tcp::socket accepted(io);
  acceptor.async_accept(accepted, [](const boost::system::error_code&) {});
  io.run();

  const auto result = connected.get();
  ASSERT_TRUE(result.ok()) << result.error();
  tcp::no_delay option;
  stream.socket().get_option(option);
  EXPECT_TRUE(option.value());
}

// A connection is close-on-exec from its first moment, whichever of a name's addresses it ends
// on (localhost may answer with ::1 first, where nothing listens here).
TEST(ConnectTcp, TheSocketIsCloseOnExec) {
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const auto url = fw::net::parse_url("http://" + host + ":" +
                                        std::to_string(acceptor.local_endpoint().port()) + "/");
    ASSERT_TRUE(url.has_value());
    boost::beast::tcp_stream stream(io);
    fw::net::detail::Deadline deadline(std::chrono::seconds(5), std::nullopt);
    auto connected = asio::co_spawn(io, fw::net::detail::connect_tcp(stream, *url, true, deadline),
                                    asio::use_future);
    tcp::socket accepted(io);
    acceptor.async_accept(accepted, [](const boost::system::error_code&) {});
    io.run();

    const auto result = connected.get();
    ASSERT_TRUE(result.ok()) << result.error();
    const int flags = ::fcntl(stream.socket().native_handle(), F_GETFD);
    ASSERT_GE(flags, 0);
    EXPECT_NE(flags & FD_CLOEXEC, 0);
  }
}

}  // namespace
