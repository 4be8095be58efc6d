/*
 * Runs loopback servers for client tests, with handlers written as coroutines. LoopbackServer
 * accepts on its own thread, wraps each socket as a plain or TLS stream and hands it to the
 * handler as a Conn. The WebSocket server is such a handler: it reads the upgrade request,
 * refuses, ignores or accepts it, then obeys text commands in a read loop. What it sees goes into
 * a record shared with the test thread, so access to that record takes its lock.
 */
#include "support/servers.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdlib>
#include <string_view>
#include <tenvora/build_paths.hpp>

namespace net_test {

namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

// Awaits with this token return the error in a tuple instead of throwing, so a peer going away is
// an ordinary branch.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Keeps empty pieces and returns at least one, so parts[0] exists even for an empty message:
// "close:1000:" gives "close", "1000" and "".
std::vector<std::string> split(std::string_view text, char mark) {
  std::vector<std::string> out;
  for (;;) {
    const auto at = text.find(mark);
    out.emplace_back(text.substr(0, at));
    if (at == text.npos) return out;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::filesystem::path test_ca() {
  return std::filesystem::path(build_paths::source_dir()) / "tools/dev-relay/certs/ca.pem";
}

// OpenSSL reads this variable when it looks up its default CA file; the 1 replaces a value already
// set.
void trust_test_ca() {
  ::setenv("SSL_CERT_FILE", test_ca().c_str(), 1);
}

std::shared_ptr<asio::ssl::context> server_tls() {
  const auto certs = std::filesystem::path(build_paths::source_dir()) / "tools/dev-relay/certs";
  return server_tls(certs / "server.pem", certs / "server-key.pem");
}

std::shared_ptr<asio::ssl::context> server_tls(const std::filesystem::path& cert,
                                               const std::filesystem::path& key) {
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  // Both loads throw when a file is missing or malformed.
  tls->use_certificate_chain_file(cert.string());
  tls->use_private_key_file(key.string(), asio::ssl::context::pem);
  return tls;
}

asio::awaitable<std::string> Conn::read_head() {
  // The read may bring in more than the head. size counts up to the empty line, so the rest stays
  // in head_ for the next read_head or read_exact.
  auto [error, size] =
      co_await asio::async_read_until(stream_, asio::dynamic_buffer(head_), "\r\n\r\n", kTuple);
  if (error) co_return std::string();
  std::string head = head_.substr(0, size);
  head_.erase(0, size);
  co_return head;
}

asio::awaitable<std::string> Conn::read_exact(std::size_t size) {
  // Bytes left over from read_head come first. With size 10 and 4 bytes in head_, 6 are read from
  // the stream; if the peer leaves after 3 of them, 7 are returned.
  std::string out = head_.substr(0, std::min(size, head_.size()));
  head_.erase(0, out.size());
  if (out.size() == size) co_return out;
  std::string rest(size - out.size(), '\0');
  auto [error, got] = co_await asio::async_read(stream_, asio::buffer(rest), kTuple);
  rest.resize(got);
  co_return out + rest;
}

asio::awaitable<void> Conn::drain() {
  char sink[4096];
  for (;;) {
    auto [error, got] = co_await stream_.async_read_some(asio::buffer(sink), kTuple);
    if (error) co_return;
  }
}

// Only a view is kept, so the caller's bytes must live until the await finishes.
asio::awaitable<bool> Conn::write(std::string_view bytes) {
  auto [error, written] =
      co_await asio::async_write(stream_, asio::buffer(bytes.data(), bytes.size()), kTuple);
  co_return !error;
}

void Conn::close() {
  stream_.close();
}

LoopbackServer::LoopbackServer(Options options, Handler handler)
    : options_(std::move(options)), handler_(std::move(handler)), acceptor_(io_) {
  // Port 0 lets the system pick a free port, which can be read back only after bind.
  const tcp::endpoint at(asio::ip::make_address(options_.address), 0);
  acceptor_.open(at.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(at);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  // Queued before the thread starts, so io_.run() finds work and does not return at once.
  asio::co_spawn(io_, accept_all(), [](std::exception_ptr) {});
  thread_ = std::thread([this] { io_.run(); });
}

// Joining needs the stop first, as a waiting accept would keep run() going. io_ is declared after
// options_ and handler_, so coroutines still suspended are destroyed while both exist.
LoopbackServer::~LoopbackServer() {
  io_.stop();
  thread_.join();
}

std::string LoopbackServer::origin(const std::string& scheme) const {
  const std::string host = options_.address == "127.0.0.1" ? "localhost" : options_.address;
  return scheme + "://" + host + ":" + std::to_string(port_);
}

asio::awaitable<void> LoopbackServer::accept_all() {
  for (;;) {
    auto [error, socket] = co_await acceptor_.async_accept(kTuple);
    if (error) co_return;
    // A coroutine per connection keeps a silent client from holding up the others, though they
    // share one thread.
    auto served = serve(std::move(socket));
    asio::co_spawn(io_, std::move(served), [](std::exception_ptr) {});
  }
}

asio::awaitable<void> LoopbackServer::serve(tcp::socket socket) {
  if (!options_.tls) {
    auto work = handler_(Conn(AnyStream::plain(beast::tcp_stream(std::move(socket)))));
    co_await std::move(work);
    co_return;
  }
  beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *options_.tls);
  // Without the handshake the client's first bytes stay unread on the TCP connection for the
  // handler.
  if (options_.handshake) {
    auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple);
    if (error) co_return;
  }
  auto work = handler_(Conn(AnyStream::tls(std::move(stream))));
  co_await std::move(work);
}

namespace {

// Commands (text messages):
//   "close:<code>:<reason>"  close with that code and reason; "close" without a code
//   "ping:<payload>"         ping the client
//   "pongs"                  answer with the pong payloads received so far, joined by ","
//   "send:<n>"               a text of n bytes "x"
//   "frag:<n>:<k>"           a text of n bytes sent in frames of k bytes
//   "headers"                answer "<X-Test value>|<Sec-WebSocket-Protocol offered>"
//   "drop"                   end the TCP connection without a close frame
// Anything else, and every binary message, is echoed.
asio::awaitable<void> echo(websocket::stream<AnyStream>& ws,
                           const http::request<http::string_body>& upgrade,
                           std::shared_ptr<WsRecord> record) {
  // Recorded before the server answers, so a client that saw the answer finds the record.
  ws.control_callback([record, &ws](websocket::frame_type kind, beast::string_view payload) {
    // Beast calls this from within a read on the server's thread, while the test thread may be
    // looking at the record.
    std::lock_guard hold(record->lock);
    if (kind == websocket::frame_type::pong) record->pongs.emplace_back(payload);
    // A client closing with code 1000 and reason "bye" is recorded as "1000:bye".
    if (kind == websocket::frame_type::close)
      record->close_codes.push_back(std::to_string(static_cast<int>(ws.reason().code)) + ":" +
                                    std::string(payload));
  });
  for (;;) {
    beast::flat_buffer buffer;
    auto [error, size] = co_await ws.async_read(buffer, kTuple);
    // A finished close handshake also arrives here as an error, so a client's normal close is
    // counted too.
    if (error) {
      std::lock_guard hold(record->lock);
      ++record->ended;
      co_return;
    }
    std::string message = beast::buffers_to_string(buffer.data());
    if (!ws.got_text()) {
      // The text or binary mode stays set on the stream, so each branch that sends a message sets
      // it first.
      ws.binary(true);
      co_await ws.async_write(asio::buffer(message), kTuple);
      continue;
    }
    const auto parts = split(message, ':');
    const std::string& command = parts[0];
    // The default answer, kept when no command below replaces it.
    std::string reply = message;
    if (command == "close") {
      websocket::close_reason why;
      // "close:4000:bye" sends code 4000 with "bye"; a bare "close" leaves the reason empty, so no
      // code is sent.
      if (parts.size() >= 2)
        why = websocket::close_reason(static_cast<websocket::close_code>(std::stoi(parts[1])),
                                      parts.size() >= 3 ? parts[2] : "");
      co_await ws.async_close(why, kTuple);
      // Taken after the await, so the lock is not held while the coroutine is suspended.
      std::lock_guard hold(record->lock);
      ++record->ended;
      co_return;
    }
    if (command == "ping") {
      const websocket::ping_data payload(parts.size() >= 2 ? parts[1].c_str() : "");
      // The pong is recorded by the control callback during a later async_read, not by the time
      // this await ends.
      co_await ws.async_ping(payload, kTuple);
      continue;
    }
    if (command == "drop") {
      ws.next_layer().close();
      std::lock_guard hold(record->lock);
      ++record->ended;
      co_return;
    }
    if (command == "pongs") {
      // The guard ends with this branch, before the reply is written.
      std::lock_guard hold(record->lock);
      reply.clear();
      for (const auto& pong : record->pongs) reply += (reply.empty() ? "" : ",") + pong;
    } else if (command == "send") {
      reply = std::string(std::stoul(parts[1]), 'x');
    } else if (command == "frag") {
      const std::string text(std::stoul(parts[1]), 'f');
      const std::size_t piece = std::stoul(parts[2]);
      ws.text(true);
      // With n = 10 and k = 4, frames start at 0, 4 and 8 and carry 4, 4 and 2 bytes; only the
      // third is marked last. k must be above zero for the loop to advance.
      for (std::size_t at = 0; at < text.size(); at += piece) {
        const bool last = at + piece >= text.size();
        co_await ws.async_write_some(
            last, asio::buffer(text.data() + at, std::min(piece, text.size() - at)), kTuple);
      }
      continue;
    } else if (command == "headers") {
      reply = std::string(upgrade["X-Test"]) + "|" +
              std::string(upgrade[http::field::sec_websocket_protocol]);
    }
    ws.text(true);
    co_await ws.async_write(asio::buffer(reply), kTuple);
  }
}

asio::awaitable<void> serve_ws(AnyStream stream, beast::flat_buffer buffer, WsServerOptions options,
                               std::shared_ptr<WsRecord> record) {
  // Read as plain HTTP first, so the request can be refused and its headers stay available to
  // echo().
  http::request<http::string_body> upgrade;
  auto [read_error, read] = co_await http::async_read(stream, buffer, upgrade, kTuple);
  if (read_error) co_return;
  if (options.upgrade == WsServerOptions::Upgrade::Refuse) {
    // 11 is Beast's notation for HTTP/1.1.
    http::response<http::string_body> refusal{http::status::forbidden, 11};
    refusal.body() = "no";
    refusal.prepare_payload();
    co_await http::async_write(stream, refusal, kTuple);
    co_return;
  }
  websocket::stream<AnyStream> ws(std::move(stream));
  const std::string offered(upgrade[http::field::sec_websocket_protocol]);
  std::string answer;
  // For an offer of "a, b", "<first>" answers "a". Other text is answered as given, whether or not
  // the client offered it.
  if (options.select)
    answer = *options.select == "<first>" ? offered.substr(0, offered.find(',')) : *options.select;
  // The stream keeps the decorator and runs it while accepting, so it holds its own copy of answer
  // and must be set before async_accept. An empty answer leaves the header out.
  ws.set_option(websocket::stream_base::decorator([answer](websocket::response_type& response) {
    if (!answer.empty()) response.set(http::field::sec_websocket_protocol, answer);
  }));
  // Raises Beast's default limit to 64 MiB; reading a larger message fails.
  ws.read_message_max(64 * 1024 * 1024);
  // Each message goes out as one frame unless a command fragments it.
  ws.auto_fragment(false);
  // Takes the request already parsed above instead of reading one from the stream.
  auto [accept_error] = co_await ws.async_accept(upgrade, kTuple);
  if (accept_error) co_return;
  auto serving = echo(ws, upgrade, std::move(record));
  co_await std::move(serving);
}

}  // namespace

WsEchoServer::WsEchoServer(WsServerOptions options)
    : options_(std::move(options)), record_(std::make_shared<WsRecord>()) {
  LoopbackServer::Options server;
  server.tls = options_.tls;
  server.address = options_.address;
  server.handshake = options_.upgrade != WsServerOptions::Upgrade::SilentTls;
  // The coroutine reaches these captures through the lambda object, which LoopbackServer keeps in
  // handler_ for as long as its connections run. The record is shared, so what is written here
  // shows up in record().
  auto handler = [options = options_, record = record_](Conn conn) -> asio::awaitable<void> {
    using Upgrade = WsServerOptions::Upgrade;
    if (options.upgrade == Upgrade::Silent || options.upgrade == Upgrade::SilentTls) {
      if (options.upgrade == Upgrade::SilentTls) {
        // Reads the client's hello and never answers it.
        char sink[4096];
        for (;;) {
          auto [error, got] = co_await conn.stream().async_read_raw(asio::buffer(sink), kTuple);
          if (error) co_return;
        }
      }
      // Reading on without answering holds the connection open until the client gives up.
      co_await conn.drain();
      co_return;
    }
    auto work = serve_ws(std::move(conn.stream()), std::move(conn.buffer()), options, record);
    co_await std::move(work);
  };
  // The server accepts connections from its constructor on, so the handler and its options must be
  // complete by now.
  server_ = std::make_unique<LoopbackServer>(std::move(server), std::move(handler));
}

std::string WsEchoServer::url(const std::string& path) const {
  return server_->origin(options_.tls ? "wss" : "ws") + path;
}

}  // namespace net_test
