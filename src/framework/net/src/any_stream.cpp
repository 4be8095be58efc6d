#include "any_stream.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "framework/net/tls_client.hpp"

namespace fw::net::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

// Asio cannot post to the executor an erased handler reports, so each completion goes to the
// connection's strand, where every operation of the connection is started anyway.
template <typename Handler>
auto on(const AnyStream::executor_type& strand, Handler handler) {
  return asio::bind_executor(strand, std::move(handler));
}

// The reads, writes and teardown of a connection of either kind.
template <typename Stream>
class StreamImpl : public AnyStream::Impl {
 public:
  void read_some(asio::mutable_buffer buffer, AnyStream::IoHandler handler) override {
    stream_.async_read_some(buffer, on(stream_.get_executor(), std::move(handler)));
  }
  void write_some(const AnyStream::WriteBuffers& buffers, AnyStream::IoHandler handler) override {
    stream_.async_write_some(buffers, on(stream_.get_executor(), std::move(handler)));
  }
  void teardown(beast::role_type role, AnyStream::DoneHandler handler) override {
    using beast::websocket::async_teardown;
    async_teardown(role, stream_, on(stream_.get_executor(), std::move(handler)));
  }

 protected:
  template <typename... Args>
  explicit StreamImpl(std::shared_ptr<const void> keep, Args&&... args)
      : keep_(std::move(keep)), stream_(std::forward<Args>(args)...) {}

  // What the stream is made from and must outlive it (a TLS context); destroyed after it.
  std::shared_ptr<const void> keep_;
  Stream stream_;
};

class PlainImpl final : public StreamImpl<beast::tcp_stream> {
 public:
  explicit PlainImpl(asio::strand<asio::any_io_executor> strand)
      : StreamImpl(nullptr, std::move(strand)) {}

  beast::tcp_stream& tcp() override { return stream_; }
  asio::awaitable<tenvora::Result<void>> secure(const NetUrl&, Deadline&) override {
    co_return tenvora::Result<void>();
  }
};

class TlsImpl final : public StreamImpl<TlsStream> {
 public:
  TlsImpl(asio::strand<asio::any_io_executor> strand, std::shared_ptr<asio::ssl::context> context)
      : StreamImpl(context, std::move(strand), *context) {}

  beast::tcp_stream& tcp() override { return stream_.next_layer(); }
  asio::awaitable<tenvora::Result<void>> secure(const NetUrl& url, Deadline& deadline) override {
    return handshake_tls(stream_, url, deadline);
  }
};

}  // namespace

AnyStream AnyStream::plain(asio::strand<asio::any_io_executor> strand) {
  return AnyStream(std::make_unique<PlainImpl>(std::move(strand)));
}

AnyStream AnyStream::tls(asio::strand<asio::any_io_executor> strand,
                         std::shared_ptr<asio::ssl::context> context) {
  return AnyStream(std::make_unique<TlsImpl>(std::move(strand), std::move(context)));
}

}  // namespace fw::net::detail
