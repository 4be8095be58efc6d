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

class PlainImpl final : public AnyStream::Impl {
 public:
  explicit PlainImpl(asio::strand<asio::any_io_executor> strand) : stream_(std::move(strand)) {}

  beast::tcp_stream& tcp() override { return stream_; }
  asio::awaitable<tenvora::Result<void>> secure(const NetUrl&, Deadline&) override {
    co_return tenvora::Result<void>();
  }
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

 private:
  beast::tcp_stream stream_;
};

class TlsImpl final : public AnyStream::Impl {
 public:
  TlsImpl(asio::strand<asio::any_io_executor> strand, std::shared_ptr<asio::ssl::context> context)
      : context_(std::move(context)), stream_(std::move(strand), *context_) {}

  beast::tcp_stream& tcp() override { return stream_.next_layer(); }
  asio::awaitable<tenvora::Result<void>> secure(const NetUrl& url, Deadline& deadline) override {
    return handshake_tls(stream_, url, deadline);
  }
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

 private:
  std::shared_ptr<asio::ssl::context> context_;
  TlsStream stream_;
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
