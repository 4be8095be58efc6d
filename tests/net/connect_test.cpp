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

// A stream connected by connect_tcp to a listener on 127.0.0.1, named by `host` in the URL.
struct Connected {
  asio::io_context io;
  boost::beast::tcp_stream stream{io};
  tenvora::Result<void> result;

  explicit Connected(const std::string& host) {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const auto url = fw::net::parse_url("ws://" + host + ":" +
                                        std::to_string(acceptor.local_endpoint().port()) + "/");
    fw::net::detail::Deadline deadline(std::chrono::seconds(5), std::nullopt);
    auto connected = asio::co_spawn(
        io, fw::net::detail::connect_tcp(stream, url.value(), true, deadline), asio::use_future);
    tcp::socket accepted(io);
    acceptor.async_accept(accepted, [](const boost::system::error_code&) {});
    io.run();
    result = connected.get();
  }
};

// The clients exchange small frames that answer each other: a connection that waited to fill a
// segment would hold each one until the peer's delayed acknowledgement.
TEST(ConnectTcp, SendsSmallWritesWithoutWaiting) {
  Connected c("127.0.0.1");
  ASSERT_TRUE(c.result.ok()) << c.result.error();
  tcp::no_delay option;
  c.stream.socket().get_option(option);
  EXPECT_TRUE(option.value());
}

// A connection is close-on-exec from its first moment, whichever of a name's addresses it ends
// on (localhost may answer with ::1 first, where nothing listens here).
TEST(ConnectTcp, TheSocketIsCloseOnExec) {
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    Connected c(host);
    ASSERT_TRUE(c.result.ok()) << c.result.error();
    const int flags = ::fcntl(c.stream.socket().native_handle(), F_GETFD);
    ASSERT_GE(flags, 0);
    EXPECT_NE(flags & FD_CLOEXEC, 0);
  }
}

}  // namespace
