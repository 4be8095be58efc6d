/*
 * Talks to the relay over the network: it asks by HTTP whether a route still stands, and opens the
 * WebSocket that carries the route's messages. Both requests carry headers signed with the core's
 * key. Socket events come out as RelayMessage values, and the error kinds tell a revoked or
 * expired route from a relay that cannot be reached. A connection may be closed from another
 * strand while it is being read, so the two sides share an atomic flag and a socket that stays in
 * place.
 */
#include <atomic>
#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "framework/net/http_client.hpp"
#include "framework/net/websocket.hpp"
#include "tenvora_remote/protocol/auth_headers.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/relay_connector.hpp"
#include "tenvora_remote_transport/link/route_status.hpp"
#include "tenvora_remote_transport/link/trace.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;
using tenvora::fail;

namespace {

// One limit serves both the whole message and a single frame, so a message of full size may arrive
// unfragmented. The write limit equals two such messages: 2 x 262144 = 524288.
constexpr std::size_t kRelayMessageLimit = 262144;
constexpr std::size_t kRelayWriteBuffer = 131072;
constexpr std::size_t kRelayWriteLimit = 524288;

// The path given here must be the one requested. For the status check that is the path
// status_url() sets, so the two strings change together.
tenvora::Result<tenvora_remote::protocol::HeaderSet> signed_headers(
    const tenvora_remote::RemoteCore& core, std::string_view path, const std::string& route_id,
    const std::string& capability) {
  const tenvora_remote::SigningKey key = core.identity().signing_key();
  return tenvora_remote::protocol::signed_auth_headers("GET", path, route_id, "desktop", {},
                                                       capability, key);
}

// The status URL: the connect URL with the scheme https and the path of the status check.
tenvora::Result<std::string> status_url(const std::string& connect_url) {
  auto parsed = boost::urls::parse_absolute_uri(connect_url);
  if (!parsed) return fail("invalid Relay URL");
  boost::urls::url url(*parsed);
  if (url.scheme() != "wss" && url.scheme() != "ws") return fail("invalid Relay URL");
  // ws becomes plain http, so the status check is encrypted exactly when the connection is. Host
  // and port stay as they are in the connect URL.
  url.set_scheme(url.scheme() == "wss" ? "https" : "http");
  url.set_path("/v1/routes/status");
  url.remove_query();
  url.remove_fragment();
  return std::string(url.buffer());
}

// Passes tab and 0x20 to 0x7e. A line break or any byte from 0x7f up fails the whole value; an
// empty value passes.
bool header_value_printable(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

// The relay's own refusal code, when its error reply has one.
std::string error_code_of(std::string_view body) {
  // With an error code, malformed JSON is reported rather than thrown. {"error":{"code":"x"}}
  // gives "x"; a body of another shape gives an empty string, which the caller treats like a reply
  // without a code.
  boost::system::error_code ec;
  auto value = boost::json::parse(body, ec);
  if (ec || !value.is_object()) return {};
  const auto* error = value.as_object().if_contains("error");
  if (error == nullptr || !error->is_object()) return {};
  const auto* code = error->as_object().if_contains("code");
  return code != nullptr && code->is_string() ? std::string(code->as_string()) : std::string();
}

class NetworkConnection final : public RelayConnection {
 public:
  explicit NetworkConnection(fw::net::WebSocket socket)
      : socket_(std::make_unique<fw::net::WebSocket>(std::move(socket))) {}

  boost::asio::awaitable<RelayMessage> read() override {
    // After close() a new read ends at once and does not touch the aborted socket.
    if (closed_ || !socket_) co_return RelayMessage{RelayMessage::Kind::Ended, {}, {}};
    auto receiving = socket_->receive();
    auto event = co_await std::move(receiving);
    if (!event) {
      // The flag is looked at again because close() may have run during the wait. An error caused
      // by our own abort then counts as the end of the stream, not as a socket error.
      const bool ended = event.error_kind() == ErrorKind::Closed || closed_;
      co_return RelayMessage{
          ended ? RelayMessage::Kind::Ended : RelayMessage::Kind::Error, event.error(), {}};
    }
    // Indexed by the number of the socket's event kind, so the order here must match that enum,
    // and a kind added there needs an entry here.
    static constexpr RelayMessage::Kind kKinds[] = {
        RelayMessage::Kind::Text, RelayMessage::Kind::Binary, RelayMessage::Kind::Ping,
        RelayMessage::Kind::Pong, RelayMessage::Kind::Close};
    co_return RelayMessage{kKinds[static_cast<int>(event->kind)], std::move(event->data),
                           event->close_code};
  }

  boost::asio::awaitable<tenvora::Result<void>> send_text(std::string text) override {
    if (closed_ || !socket_) co_return fail(ErrorKind::Closed, "closed");
    auto sending = socket_->send_text(std::move(text));
    auto sent = co_await std::move(sending);
    co_return sent;
  }

  // The WebSocket client answers pings by itself.
  boost::asio::awaitable<tenvora::Result<void>> send_pong(std::string) override {
    co_return tenvora::Result<void>();
  }

  // Called on the worker's strand while the reader's strand may be inside read(): the socket is
  // aborted, never moved or reset, so the read under way ends on an object that stays whole.
  void close() override {
    // Set before the abort, so that a read woken by the abort already sees the flag and reports
    // Ended.
    closed_ = true;
    if (socket_) socket_->abort();
  }

 private:
  // Set once in the constructor and not replaced later, so both strands may use the pointer.
  std::unique_ptr<fw::net::WebSocket> socket_;
  std::atomic<bool> closed_ = false;
};

class NetworkConnector final : public RelayConnector {
 public:
  // If the HTTP client cannot be made, the connector still exists: route_status() then fails,
  // while connect() does not need the client.
  explicit NetworkConnector(boost::asio::any_io_executor blocking) {
    auto client = fw::net::HttpClient::make(std::move(blocking));
    if (client) http_.emplace(std::move(*client));
  }

  // Success means that nothing speaks against connecting. The status code and declared length
  // decide first, and the body is read only where they leave the question open.
  boost::asio::awaitable<tenvora::Result<void>> route_status(
      const tenvora_remote::RemoteCore& core, const std::string& route_id,
      const std::string& capability) override {
    auto headers = signed_headers(core, "/v1/routes/status", route_id, capability);
    if (!headers) co_return std::move(headers).take_error();
    auto url = status_url(core.relay_url());
    if (!url) co_return std::move(url).take_error();
    fw::net::HttpRequest request;
    request.url = std::move(*url);
    request.headers.emplace_back("cache-control", "no-store");
    for (const auto& [name, value] : headers->entries()) {
      if (!header_value_printable(value)) co_return fail("invalid Relay auth");
      request.headers.emplace_back(name, value);
    }
    if (!http_) co_return fail("Relay status client unavailable");
    auto opening = http_->open(std::move(request));
    auto response = co_await std::move(opening);
    if (!response) co_return fail(ErrorKind::Unreachable, "Relay status failed");
    const unsigned status = response->status();
    RouteStatusStep step = route_status_step(status, response->content_length());
    if (step == RouteStatusStep::Revoked && status == 401) {
      // A relay refuses a stale timestamp, a reused nonce or a bad signature with 401 as well;
      // only a bare 401 or one that says so means the capability is gone.
      auto reading = response->read_body(kRouteStatusBodyLimit);
      auto body = co_await std::move(reading);
      // A body that cannot be read or parsed gives an empty code and so counts as a bare 401: the
      // route stays Revoked. A 401 with the code "stale_timestamp" becomes Failed instead, which
      // ends as Unreachable and does not report the capability as lost.
      const std::string code = body ? error_code_of(*body) : std::string();
      if (!code.empty() && code != "capability_revoked") {
        remote_transport_trace("relay_status_refused:" + code);
        step = RouteStatusStep::Failed;
      }
    }
    if (step != RouteStatusStep::ReadBody) co_return route_status_result(step);
    // One byte above the limit is allowed here, so a body just too long can still reach
    // check_route_status_body() and be refused there. A TooLarge error is turned into the same
    // Invalid result, while other read failures count as Unreachable.
    auto reading = response->read_body(kRouteStatusBodyLimit + 1);
    auto body = co_await std::move(reading);
    if (!body) {
      co_return body.error_kind() == ErrorKind::TooLarge
          ? fail(ErrorKind::Invalid, "invalid Relay status")
          : fail(ErrorKind::Unreachable, "Relay status failed");
    }
    co_return check_route_status_body(*body);
  }

  // Uses the relay URL unchanged, unlike the status check. Whatever stops the socket from opening
  // is reported as Unreachable; a failure to sign keeps its own error.
  boost::asio::awaitable<tenvora::Result<std::unique_ptr<RelayConnection>>> connect(
      const tenvora_remote::RemoteCore& core, const std::string& route_id,
      const std::string& capability) override {
    auto headers = signed_headers(core, "/v1/connect", route_id, capability);
    if (!headers) co_return std::move(headers).take_error();
    fw::net::WebSocketOptions options;
    for (const auto& [name, value] : headers->entries()) options.headers.emplace_back(name, value);
    options.headers.emplace_back("Cache-Control", "no-store");
    options.max_message = kRelayMessageLimit;
    options.max_frame = kRelayMessageLimit;
    options.write_buffer = kRelayWriteBuffer;
    options.max_write_buffer = kRelayWriteLimit;
    auto connecting = fw::net::WebSocket::connect(core.relay_url(), std::move(options));
    auto socket = co_await std::move(connecting);
    if (!socket) co_return fail(ErrorKind::Unreachable, "Relay connection failed");
    co_return std::unique_ptr<RelayConnection>(
        std::make_unique<NetworkConnection>(std::move(*socket)));
  }

 private:
  // Empty when the client could not be made; route_status() checks it before use.
  std::optional<fw::net::HttpClient> http_;
};

}  // namespace

std::shared_ptr<RelayConnector> network_relay_connector(boost::asio::any_io_executor blocking) {
  return std::make_shared<NetworkConnector>(std::move(blocking));
}

}  // namespace tenvora_remote_transport
