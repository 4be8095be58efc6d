#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tenvora/result.hpp>

namespace fw::net {

struct WebSocketOptions {
  // Set on the upgrade request, each replacing a header of the same name.
  std::vector<std::pair<std::string, std::string>> headers;
  // Offered in this order (also when given as a Sec-WebSocket-Protocol header); the server must
  // select one of them, and must select none when none is offered.
  std::vector<std::string> subprotocols;
  // TCP connect, TLS and the upgrade together.
  std::chrono::milliseconds connect_limit{30000};
  std::size_t max_message = 16 * 1024 * 1024;       // received, after reassembly
  std::size_t max_frame = 16 * 1024 * 1024;         // received, refused from its header on
  std::size_t write_buffer = 128 * 1024;            // the size of the pieces written (at least 8)
  std::size_t max_write_buffer = 32 * 1024 * 1024;  // the largest message accepted for sending
};

enum class WsEventKind { Text, Binary, Ping, Pong, Close };

struct WsEvent {
  WsEventKind kind = WsEventKind::Text;
  std::string data;  // the message, the ping or pong payload, or the close reason
  std::optional<std::uint16_t> close_code;  // Close only; none when the frame carried no code
};

namespace detail {
class WsSession;
}

// A WebSocket client: wss through the system's trust (host names verified), plain ws only to
// loopback. Pings are answered by the client itself and also reported; a close from the server is
// answered, reported with its code and reason, and ends the connection. One receiver at a time;
// sends are queued one after another. Dropping the object drops the connection.
class WebSocket {
 public:
  static boost::asio::awaitable<tenvora::Result<WebSocket>> connect(std::string url,
                                                                    WebSocketOptions options);

  WebSocket(WebSocket&&) noexcept;
  WebSocket& operator=(WebSocket&&) noexcept;
  ~WebSocket();

  // The subprotocol the server selected; empty when none was offered.
  const std::string& subprotocol() const;

  // The next message, ping, pong or close. After a close, or once the connection has ended, fails
  // with kind Closed. Cancelling a wait loses nothing.
  boost::asio::awaitable<tenvora::Result<WsEvent>> receive();

  boost::asio::awaitable<tenvora::Result<void>> send_text(std::string text);
  boost::asio::awaitable<tenvora::Result<void>> send_binary(std::string bytes);
  // At most 125 bytes of payload.
  boost::asio::awaitable<tenvora::Result<void>> ping(std::string payload = {});
  // Sends a close frame and waits for the server's answer. The code must be one a client may send
  // (1000 to 1003, 1007 to 1014, 3000 to 4999); the reason at most 123 bytes.
  boost::asio::awaitable<tenvora::Result<void>> close(std::uint16_t code, std::string reason = {});
  // Drops the connection at once, from any thread: a receive under way and every later one fail
  // with kind Closed. Unlike moving or destroying the object, it leaves the object as it is, so a
  // task of another strand may still be inside it.
  void abort() const;

 private:
  explicit WebSocket(std::shared_ptr<detail::WsSession> session);

  std::shared_ptr<detail::WsSession> session_;
  bool ended_ = false;
};

}  // namespace fw::net
