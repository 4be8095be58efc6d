/*
 * Opens a WebSocket to the sidecar for one local session and wraps it as a SidecarSession. The
 * opener keeps a clock and a time limit; each use of it builds the URL, the subprotocol header and
 * the socket options, then connects within that limit. Bad input is reported before any connection
 * is tried. Once open, the session returns socket failures as results but throws when a wait was
 * cancelled.
 */
#include "tenvora_remote_transport/sidecar/sidecar_session.hpp"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "framework/async/timeout.hpp"
#include "framework/net/url.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;
using tenvora::fail;

namespace {

constexpr const char* kUnavailable = "local sidecar unavailable";

// The socket answers a wait that was given up as a failure of its own; the bridge races and
// limits its waits, so it must not take one for a failed socket.
template <typename T>
bool given_up(const tenvora::Result<T>& result) {
  return !result && result.error_kind() == ErrorKind::Cancelled;
}

// Takes over the connected socket and closes over it for the session's whole life.
class WebSocketSession final : public SidecarSession {
 public:
  explicit WebSocketSession(fw::net::WebSocket socket) : socket_(std::move(socket)) {}

  boost::asio::awaitable<tenvora::Result<fw::net::WsEvent>> receive() override {
    auto receiving = socket_.receive();
    auto received = co_await std::move(receiving);
    // A cancelled wait leaves as operation_aborted, the usual Asio signal for cancellation, so
    // callers don't mistake it for a broken connection. Other errors are returned unchanged.
    if (given_up(received))
      throw boost::system::system_error(boost::asio::error::operation_aborted);
    co_return received;
  }
  boost::asio::awaitable<tenvora::Result<void>> send_text(std::string text) override {
    auto sending = socket_.send_text(std::move(text));
    auto sent = co_await std::move(sending);
    if (given_up(sent)) throw boost::system::system_error(boost::asio::error::operation_aborted);
    co_return sent;
  }

 private:
  fw::net::WebSocket socket_;
};

boost::asio::awaitable<tenvora::Result<std::unique_ptr<SidecarSession>>> open_socket(
    std::shared_ptr<fw::Clock> clock, std::chrono::milliseconds open_limit,
    tenvora_remote::SidecarConfig config, std::string local_session_id) {
  using Opened = tenvora::Result<std::unique_ptr<SidecarSession>>;
  auto url = sidecar_session_url(config.sidecar_url, local_session_id);
  // URL and token errors keep their own kind and text, unlike connection failures below.
  if (!url) co_return Opened(std::move(url).take_error());
  auto subprotocol = sidecar_subprotocol(config.sidecar_token);
  if (!subprotocol) co_return Opened(std::move(subprotocol).take_error());
  auto options = sidecar_socket_options(std::move(*subprotocol), open_limit);
  auto connecting = fw::net::WebSocket::connect(std::move(*url), std::move(options));
  // The socket's own limit runs on real timers; this one is the clock's, which tests move.
  auto limited = fw::with_timeout(*clock, open_limit, std::move(connecting), kUnavailable);
  auto connected = co_await std::move(limited);
  // A refused connection, a failed handshake and a timeout all end as the same Unreachable error.
  if (!connected) co_return Opened(fail(ErrorKind::Unreachable, kUnavailable));
  std::unique_ptr<SidecarSession> session =
      std::make_unique<WebSocketSession>(std::move(*connected));
  co_return Opened(std::move(session));
}

}  // namespace

tenvora::Result<std::string> sidecar_session_url(const std::string& base,
                                                 const std::string& local_session_id) {
  std::string url = base + "/ws/session/" + local_session_id + "?agent=fennim";
  const auto parsed = fw::net::parse_url(url);
  // An http or https base is refused here, even though it parses.
  if (!parsed || (parsed->scheme != "ws" && parsed->scheme != "wss"))
    return fail(ErrorKind::Invalid, "invalid local sidecar URL");
  return url;
}

tenvora::Result<std::string> sidecar_subprotocol(const std::string& token) {
  // The value lists two subprotocols, a fixed name and the token, separated by a comma as the
  // header's syntax requires.
  std::string value = "quillomast, " + token;
  const bool forbidden = std::any_of(value.begin(), value.end(), [](char c) {
    // Where char is signed, a byte such as 0xC3 would be negative and count as below 0x20; the
    // cast lets it through as 195.
    const auto byte = static_cast<unsigned char>(c);
    // Control characters, line breaks among them, cannot stand in a header value; tab is the one
    // exception.
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
  if (forbidden) return fail(ErrorKind::Invalid, "invalid local sidecar token");
  return value;
}

fw::net::WebSocketOptions sidecar_socket_options(std::string subprotocol,
                                                 std::chrono::milliseconds open_limit) {
  fw::net::WebSocketOptions options;
  options.headers.emplace_back("Sec-WebSocket-Protocol", std::move(subprotocol));
  options.connect_limit = open_limit;
  // Message and frame share the 16 MiB bound, so a message of the full size may arrive as a single
  // frame.
  options.max_message = 16 * 1024 * 1024;
  options.max_frame = 16 * 1024 * 1024;
  options.write_buffer = 128 * 1024;
  options.max_write_buffer = 32 * 1024 * 1024;
  return options;
}

SidecarOpener websocket_opener(std::shared_ptr<fw::Clock> clock,
                               std::chrono::milliseconds open_limit) {
  return [clock = std::move(clock), open_limit](const tenvora_remote::SidecarConfig& config,
                                                const std::string& local_session_id) {
    // open_socket takes its arguments by value, so the coroutine holds its own copies of the
    // config and id after the references passed here have gone.
    return open_socket(clock, open_limit, config, local_session_id);
  };
}

}  // namespace tenvora_remote_transport
