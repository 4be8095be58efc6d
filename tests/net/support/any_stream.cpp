/*
 * Forwards reads, writes, teardown and close from the type-erased stream to a concrete Beast
 * stream. One template serves both the plain and the TLS kind, and the two factories choose which
 * is built. Completion handlers are bound to the wrapped stream's executor before they are passed
 * on.
 */
#include "support/any_stream.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace net_test {

namespace {

// Asio cannot post to the executor an erased handler reports, so every handler goes to the
// stream's own: a test server runs on one thread, where that is the same one.
template <typename Handler>
auto on(const AnyStream::executor_type& executor, Handler handler) {
  return asio::bind_executor(executor, std::move(handler));
}

template <typename Stream>
struct StreamImpl final : AnyStream::Impl {
  explicit StreamImpl(Stream s) : stream(std::move(s)) {}

  AnyStream::executor_type executor() override { return stream.get_executor(); }
  void read_some(asio::mutable_buffer buffer, AnyStream::IoHandler handler) override {
    stream.async_read_some(buffer, on(stream.get_executor(), std::move(handler)));
  }
  void write_some(asio::const_buffer buffer, AnyStream::IoHandler handler) override {
    stream.async_write_some(buffer, on(stream.get_executor(), std::move(handler)));
  }
  void read_raw(asio::mutable_buffer buffer, AnyStream::IoHandler handler) override {
    // Under TLS the lowest layer is the tcp_stream, so this yields undecrypted bytes; on a plain
    // stream it reads the same bytes as read_some.
    beast::get_lowest_layer(stream).async_read_some(buffer,
                                                    on(stream.get_executor(), std::move(handler)));
  }
  void teardown(beast::role_type role, AnyStream::DoneHandler handler) override {
    using beast::websocket::async_teardown;
    // The unqualified call lets the type of Stream pick the overload: one ends TLS first, the
    // other only TCP.
    async_teardown(role, stream, on(stream.get_executor(), std::move(handler)));
  }
  // Pending reads and writes on the tcp_stream complete with an error.
  void close() override { beast::get_lowest_layer(stream).close(); }

  Stream stream;
};

}  // namespace

AnyStream AnyStream::plain(beast::tcp_stream stream) {
  return AnyStream(std::make_unique<StreamImpl<beast::tcp_stream>>(std::move(stream)));
}

AnyStream AnyStream::tls(beast::ssl_stream<beast::tcp_stream> stream) {
  return AnyStream(
      std::make_unique<StreamImpl<beast::ssl_stream<beast::tcp_stream>>>(std::move(stream)));
}

}  // namespace net_test
