#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <memory>
#include <utility>

namespace net_test {

namespace asio = boost::asio;
namespace beast = boost::beast;

// A test server's connection, plain or over TLS, behind one type: Beast's HTTP and WebSocket
// templates are then compiled once for both kinds instead of once per kind, which made the
// servers the slowest file of the tests to build. Each read or write moves the first buffer of
// its sequence, which the stream concepts allow (the composed operations loop for the rest).
class AnyStream {
 public:
  using executor_type = asio::any_io_executor;
  using IoHandler = asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
  using DoneHandler = asio::any_completion_handler<void(boost::system::error_code)>;

  static AnyStream plain(beast::tcp_stream stream);
  static AnyStream tls(beast::ssl_stream<beast::tcp_stream> stream);

  executor_type get_executor() { return impl_->executor(); }

  template <typename MutableBuffers, typename Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [](auto handler, Impl* impl, asio::mutable_buffer buffer) {
          impl->read_some(buffer, IoHandler(std::move(handler)));
        },
        token, impl_.get(), first_buffer<asio::mutable_buffer>(buffers));
  }

  template <typename ConstBuffers, typename Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [](auto handler, Impl* impl, asio::const_buffer buffer) {
          impl->write_some(buffer, IoHandler(std::move(handler)));
        },
        token, impl_.get(), first_buffer<asio::const_buffer>(buffers));
  }

  // Reads the TCP connection beneath TLS, for a server that never answers the handshake.
  template <typename Token>
  auto async_read_raw(asio::mutable_buffer buffer, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [](auto handler, Impl* impl, asio::mutable_buffer into) {
          impl->read_raw(into, IoHandler(std::move(handler)));
        },
        token, impl_.get(), buffer);
  }

  // Ends the TCP connection at once, without a TLS or WebSocket goodbye.
  void close() { impl_->close(); }

  // How a WebSocket stream over this one ends its connection (found by Beast through ADL).
  template <typename Handler>
  friend void async_teardown(beast::role_type role, AnyStream& stream, Handler&& handler) {
    stream.impl_->teardown(role, DoneHandler(std::forward<Handler>(handler)));
  }

  // How Beast drops the connection after an error (found through ADL as well).
  friend void beast_close_socket(AnyStream& stream) { stream.close(); }

  struct Impl {
    virtual ~Impl() = default;
    virtual executor_type executor() = 0;
    virtual void read_some(asio::mutable_buffer buffer, IoHandler handler) = 0;
    virtual void write_some(asio::const_buffer buffer, IoHandler handler) = 0;
    virtual void read_raw(asio::mutable_buffer buffer, IoHandler handler) = 0;
    virtual void teardown(beast::role_type role, DoneHandler handler) = 0;
    virtual void close() = 0;
  };

 private:
  explicit AnyStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

  template <typename Buffer, typename Buffers>
  static Buffer first_buffer(const Buffers& buffers) {
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
         ++it) {
      Buffer buffer(*it);
      if (buffer.size() > 0) return buffer;
    }
    return Buffer();
  }

  std::unique_ptr<Impl> impl_;
};

}  // namespace net_test
