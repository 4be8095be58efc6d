#pragma once

#include <array>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <memory>
#include <utility>

#include <tenvora/result.hpp>

#include "connect.hpp"
#include "framework/net/url.hpp"

namespace fw::net::detail {

// A client connection, plain TCP or TLS over it, behind one type. The HTTP and WebSocket clients
// run Beast over this type, so its parsers, serialisers and frame operations are compiled once
// rather than once per kind of connection (and TLS's record operations once rather than once
// per Beast operation): the two clients were the slowest files of the tree to build. A read fills
// the first buffer of its sequence and a write sends at most its first eight, as the stream
// concepts allow (the composed operations loop for the rest); a frame's head and payload still
// leave in one call. Every operation runs on the connection's strand.
class AnyStream {
 public:
  using executor_type = boost::asio::any_io_executor;
  using IoHandler =
      boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
  using DoneHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

  // The buffers of one write, in order.
  class WriteBuffers {
   public:
    const boost::asio::const_buffer* begin() const { return parts_.data(); }
    const boost::asio::const_buffer* end() const { return parts_.data() + count_; }
    bool add(boost::asio::const_buffer part) {
      if (count_ == parts_.size()) return false;
      parts_[count_++] = part;
      return true;
    }

   private:
    std::array<boost::asio::const_buffer, 8> parts_{};
    std::size_t count_ = 0;
  };

  static AnyStream plain(boost::asio::strand<boost::asio::any_io_executor> strand);
  // The context must outlive the connection; the stream keeps it.
  static AnyStream tls(boost::asio::strand<boost::asio::any_io_executor> strand,
                       std::shared_ptr<boost::asio::ssl::context> context);

  executor_type get_executor() { return impl_->tcp().get_executor(); }
  // The TCP connection beneath, for connecting and for its timer.
  boost::beast::tcp_stream& tcp() { return impl_->tcp(); }
  // Over TLS, names the server, checks its certificate and handshakes; plain, does nothing.
  boost::asio::awaitable<tenvora::Result<void>> secure(const NetUrl& url, Deadline& deadline) {
    return impl_->secure(url, deadline);
  }
  // Ends the TCP connection at once, without a TLS or WebSocket goodbye.
  void close() { impl_->tcp().close(); }

  template <typename MutableBuffers, typename Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [](auto handler, Impl* impl, boost::asio::mutable_buffer buffer) {
          impl->read_some(buffer, IoHandler(std::move(handler)));
        },
        token, impl_.get(), first_buffer<boost::asio::mutable_buffer>(buffers));
  }

  template <typename ConstBuffers, typename Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [](auto handler, Impl* impl, const WriteBuffers& parts) {
          impl->write_some(parts, IoHandler(std::move(handler)));
        },
        token, impl_.get(), gather(buffers));
  }

  // How a WebSocket over this stream ends its connection, and how Beast drops it after an error
  // (both found through ADL).
  template <typename Handler>
  friend void async_teardown(boost::beast::role_type role, AnyStream& stream, Handler&& handler) {
    stream.impl_->teardown(role, DoneHandler(std::forward<Handler>(handler)));
  }
  friend void beast_close_socket(AnyStream& stream) { stream.close(); }

  struct Impl {
    virtual ~Impl() = default;
    virtual boost::beast::tcp_stream& tcp() = 0;
    virtual boost::asio::awaitable<tenvora::Result<void>> secure(const NetUrl& url,
                                                                 Deadline& deadline) = 0;
    virtual void read_some(boost::asio::mutable_buffer buffer, IoHandler handler) = 0;
    virtual void write_some(const WriteBuffers& buffers, IoHandler handler) = 0;
    virtual void teardown(boost::beast::role_type role, DoneHandler handler) = 0;
  };

 private:
  explicit AnyStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

  template <typename Buffer, typename Buffers>
  static Buffer first_buffer(const Buffers& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      Buffer buffer(*it);
      if (buffer.size() > 0) return buffer;
    }
    return Buffer();
  }

  template <typename Buffers>
  static WriteBuffers gather(const Buffers& buffers) {
    WriteBuffers parts;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::const_buffer part(*it);
      if (part.size() > 0 && !parts.add(part)) break;
    }
    return parts;
  }

  std::unique_ptr<Impl> impl_;
};

}  // namespace fw::net::detail
