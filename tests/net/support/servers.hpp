#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/any_stream.hpp"

namespace net_test {

namespace asio = boost::asio;
namespace beast = boost::beast;

// The development relay's test CA and its certificate for localhost and 127.0.0.1.
std::filesystem::path test_ca();
// Trusting the test CA is process-wide; set before any client or thread starts.
void trust_test_ca();
// A TLS server context with the relay's test certificate, or with the given pair.
std::shared_ptr<asio::ssl::context> server_tls();
std::shared_ptr<asio::ssl::context> server_tls(const std::filesystem::path& cert,
                                               const std::filesystem::path& key);

// One accepted connection, over TLS or not, as a test server scripts it.
class Conn {
 public:
  explicit Conn(AnyStream stream) : stream_(std::move(stream)) {}

  // The request head, up to and including the empty line; empty when the peer went away.
  asio::awaitable<std::string> read_head();
  // Exactly `size` more bytes (fewer when the peer went away).
  asio::awaitable<std::string> read_exact(std::size_t size);
  // Whatever comes until the peer goes away.
  asio::awaitable<void> drain();
  asio::awaitable<bool> write(std::string_view bytes);
  void close();
  // The stream and what was read ahead, for a handler that speaks a protocol on its own.
  AnyStream& stream() { return stream_; }
  beast::flat_buffer& buffer() { return buffer_; }

 private:
  AnyStream stream_;
  beast::flat_buffer buffer_;
  std::string head_;  // read past a head, not yet handed out
};

// A server on a loopback address with a thread of its own; each connection runs `handler`. With
// `tls`, the TLS handshake is done before the handler runs, unless `handshake` is false.
class LoopbackServer {
 public:
  using Handler = std::function<asio::awaitable<void>(Conn)>;
  struct Options {
    std::shared_ptr<asio::ssl::context> tls;
    bool handshake = true;
    std::string address = "127.0.0.1";
  };

  LoopbackServer(Options options, Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  unsigned short port() const { return port_; }
  // "<scheme>://<host>:<port>"; the host is "localhost" for 127.0.0.1 so TLS names match.
  std::string origin(const std::string& scheme) const;

 private:
  asio::awaitable<void> accept_all();
  asio::awaitable<void> serve(asio::ip::tcp::socket socket);

  Options options_;
  Handler handler_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread thread_;
};

// What a WebSocket test server saw; shared with the test thread under a lock.
struct WsRecord {
  std::mutex lock;
  std::vector<std::string> close_codes;  // "code:reason" of each close frame from a client
  std::vector<std::string> pongs;        // payloads of pongs from a client
  int ended = 0;                         // connections that are over
};

// How the WebSocket test server answers the upgrade.
struct WsServerOptions {
  std::shared_ptr<asio::ssl::context> tls;
  std::string address = "127.0.0.1";
  enum class Upgrade { Accept, Refuse, Silent, SilentTls } upgrade = Upgrade::Accept;
  // The Sec-WebSocket-Protocol answered: none, the first offered ("<first>"), or this text.
  std::optional<std::string> select;
};

// An echo server (text and binary) whose text commands make it close, ping, send large or
// fragmented messages, or drop the connection; see the implementation for the commands.
class WsEchoServer {
 public:
  explicit WsEchoServer(WsServerOptions options);
  std::string url(const std::string& path = "/echo") const;
  std::shared_ptr<WsRecord> record() const { return record_; }

 private:
  WsServerOptions options_;
  std::shared_ptr<WsRecord> record_;
  std::unique_ptr<LoopbackServer> server_;
};

}  // namespace net_test
