/*
 * A WebSocket client whose connection lives in a session bound to one strand. connect checks its
 * input, builds the session, runs the TCP, TLS and upgrade steps, and then starts a reader task.
 * The reader passes messages and the final close or error through a channel that receive empties,
 * while sends, pings and closes hop to the strand and take turns on a write lock. The reader holds
 * its own reference to the session, so the WebSocket object must abort the session to end the
 * connection.
 */
#include "framework/net/websocket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <exception>

#include "any_stream.hpp"
#include "connect.hpp"
#include "frame_guard.hpp"
#include "framework/net/tls_client.hpp"
#include "framework/net/url.hpp"
#include "header_checks.hpp"
#include "on_strand.hpp"

namespace fw::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tenvora::ErrorKind;

namespace {

// Operations awaited with this token return their error code as a value instead of throwing it, so
// the code below can turn it into an ErrorKind.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

constexpr const char* kInvalidUrl = "invalid WebSocket URL";
constexpr const char* kInvalidOptions = "invalid WebSocket options";
constexpr const char* kInvalidHeader = "invalid request header";
constexpr const char* kUpgradeRefused = "the server refused the WebSocket upgrade";
constexpr const char* kHandshakeFailed = "the WebSocket handshake failed";
constexpr const char* kSubprotocol = "the server did not select the subprotocol";
constexpr const char* kTooLarge = "message too large";
constexpr const char* kWriteLimit = "message exceeds the write limit";
constexpr const char* kEnded = "the connection ended";
constexpr const char* kFailed = "the connection failed";
constexpr const char* kClosed = "the connection is closed";
constexpr const char* kCancelled = "cancelled";
constexpr const char* kBadPing = "ping payload too long";
constexpr const char* kBadClose = "invalid close code or reason";

constexpr std::string_view kProtocolHeader = "Sec-WebSocket-Protocol";

bool same_name(std::string_view a, std::string_view b) {
  return beast::iequals(a, b);
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == text.npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// Blank items are dropped: "a, ,b" gives "a" and "b".
std::vector<std::string> split_list(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const auto comma = list.find(',');
    if (auto item = trim(list.substr(0, comma)); !item.empty()) out.push_back(std::move(item));
    // Without this break the last item would loop forever: npos + 1 wraps to 0, and
    // remove_prefix(0) removes nothing.
    if (comma == list.npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

std::string join_list(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// The upgrade request's headers as they will be sent, the subprotocol list included.
std::vector<std::pair<std::string, std::string>> upgrade_headers(const WebSocketOptions& options) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!options.subprotocols.empty())
    out.emplace_back(std::string(kProtocolHeader), join_list(options.subprotocols));
  for (const auto& header : options.headers) {
    // A later header replaces an earlier one whose name differs at most in case. A
    // Sec-WebSocket-Protocol entry in options.headers therefore overrides the list built from
    // options.subprotocols.
    std::erase_if(out, [&](const auto& earlier) { return same_name(earlier.first, header.first); });
    out.push_back(header);
  }
  return out;
}

// Reads the offer back from the final headers and not from the options, so the server's choice is
// checked against what was really sent, even when a custom header replaced the list.
std::vector<std::string> offered_subprotocols(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers)
    if (same_name(name, kProtocolHeader)) return split_list(value);
  return {};
}

// The gaps are deliberate limits of the protocol: 1004 to 1006 and 1015 are reserved and must not
// appear in a close frame. Codes from 3000 to 4999 are for libraries and applications.
bool sendable_close_code(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

// operation_aborted is in the list because an operation cut short by closing the socket on this
// side reports it; callers then see Closed and not a general failure.
bool ended_by_peer(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
         ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
         ec == asio::error::broken_pipe || ec == websocket::error::closed;
}

// What the reader hands to the receiver: an event, or the error that ended the connection.
struct Delivery {
  // Tells which of the other two fields counts: `event` when true, `error` when false.
  bool ok = false;
  WsEvent event;
  tenvora::Error error;
};

Delivery failure(ErrorKind kind, const char* text) {
  return Delivery{false, {}, tenvora::fail(kind, text)};
}

}  // namespace

namespace detail {

using Events = asio::experimental::concurrent_channel<void(boost::system::error_code, Delivery)>;

// One connection; the socket is touched only on its strand. A reader task takes every frame off
// the socket as it comes, so control frames are answered even while nobody receives, and hands
// messages and control events to the receiver through a channel of one place.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  // The channels are built from the member strand_, since the parameter has been moved from by
  // then. strand_ must therefore stay declared ahead of them.
  WsSession(asio::strand<asio::any_io_executor> strand, const WebSocketOptions& options)
      : strand_(std::move(strand)),
        events_(strand_, 1),
        write_lock_(strand_, 1),
        max_write_(options.max_write_buffer) {}
  virtual ~WsSession() = default;

  const asio::strand<asio::any_io_executor>& strand() const { return strand_; }
  Events& events() { return events_; }
  const std::string& subprotocol() const { return subprotocol_; }

  virtual asio::awaitable<tenvora::Result<void>> handshake(NetUrl url,
                                                           WebSocketOptions options) = 0;
  virtual asio::awaitable<tenvora::Result<void>> write(WsEventKind kind, std::string data) = 0;
  virtual asio::awaitable<tenvora::Result<void>> close(std::uint16_t code, std::string reason) = 0;
  virtual void start_reading() = 0;
  // Drops the connection at once; the reader ends and nothing more is delivered.
  virtual void abort() = 0;

 protected:
  // Writes go one at a time: a place in a channel of one is the turn.
  class WriteTurn {
   public:
    // The caller must already have put its message into the channel. Constructing a turn takes
    // nothing; it only promises to give the place back.
    explicit WriteTurn(asio::experimental::channel<void(boost::system::error_code)>& lock)
        : lock_(&lock) {}
    // A copy would empty the channel a second time and could release a turn that belongs to
    // another writer.
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;
    ~WriteTurn() {
      // Taking the message out frees the place, which lets the next waiting writer go on. It runs
      // on every way out of the coroutine, errors included.
      lock_->try_receive([](boost::system::error_code) {});
    }

   private:
    asio::experimental::channel<void(boost::system::error_code)>* lock_;
  };

  asio::strand<asio::any_io_executor> strand_;
  // The concurrent kind of channel, because receive() and abort() use it from outside the strand.
  // write_lock_ is used by coroutines running on the strand, so the plain kind is enough there.
  Events events_;
  asio::experimental::channel<void(boost::system::error_code)> write_lock_;
  std::size_t max_write_;
  std::string subprotocol_;
};

class WsStreamSession final : public WsSession {
 public:
  WsStreamSession(asio::strand<asio::any_io_executor> strand, const WebSocketOptions& options,
                  AnyStream stream)
      : WsSession(strand, options),
        ws_(options.max_frame, options.max_message, std::move(stream)) {}

  // Connects, secures and upgrades in that order, with the same `deadline` used throughout.
  // Callbacks and limits for the open connection are set at the end, before start_reading issues
  // the first read.
  asio::awaitable<tenvora::Result<void>> handshake(NetUrl url, WebSocketOptions options) override {
    Deadline deadline(options.connect_limit, std::nullopt);
    auto& stream = ws_.next_layer().next_layer();
    auto& socket = stream.tcp();
    auto connected = co_await detail::connect_tcp(socket, url, !url.secure, deadline);
    if (!connected) co_return std::move(connected).take_error();
    auto shaken = co_await stream.secure(url, deadline);
    if (!shaken) co_return std::move(shaken).take_error();

    auto headers = upgrade_headers(options);
    const auto offered = offered_subprotocols(headers);
    // The stream keeps the decorator, so it holds its own copy of the headers. `set` replaces a
    // field the request already has, which lets the caller's headers win over those.
    ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
      for (const auto& [name, value] : headers) request.set(name, value);
    }));
    websocket::response_type response;
    deadline.arm(socket);
    auto [error] = co_await ws_.async_handshake(response, url.host_header, url.target, kTuple);
    if (error) {
      // Checked first, since a timeout also surfaces as an error of the handshake and would
      // otherwise be reported as Unreachable.
      if (deadline.ran_out(error)) co_return tenvora::fail(ErrorKind::TimedOut, kTimedOut);
      // Comparing categories and not single values catches the WebSocket layer's other errors too,
      // such as a bad accept key. Errors of other categories, such as those of the socket, fall
      // through to Unreachable.
      if (error.category() ==
          websocket::make_error_code(websocket::error::upgrade_declined).category())
        co_return tenvora::fail(ErrorKind::Refused, kUpgradeRefused);
      co_return tenvora::fail(ErrorKind::Unreachable, kHandshakeFailed);
    }
    const auto selected = response.find(beast::http::field::sec_websocket_protocol);
    const std::string chosen = selected == response.end() ? std::string() : trim(selected->value());
    // With nothing offered, the server must not name a subprotocol. With "a" and "b" offered, the
    // answer "b" passes, while "c" is refused; so is a missing header, because `chosen` is then
    // empty and split_list keeps no empty items.
    const bool agreed = offered.empty()
                            ? selected == response.end()
                            : std::find(offered.begin(), offered.end(), chosen) != offered.end();
    if (!agreed) co_return tenvora::fail(ErrorKind::Refused, kSubprotocol);
    subprotocol_ = chosen;

    // From here on the caller keeps time: heartbeats, replies, its own limits.
    socket.expires_never();
    ws_.read_message_max(options.max_message);
    ws_.write_buffer_bytes(options.write_buffer);
    // A message larger than the write buffer goes out as several frames instead of one.
    ws_.auto_fragment(true);
    // Captures a plain `this` because the stream that stores the callback belongs to this session;
    // a shared pointer would form a cycle and keep the session alive for good. The callback runs
    // during reads, when the reader holds the session.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      // read_all reports the close itself, with its code and reason, so passing it on here would
      // deliver it twice.
      if (kind == websocket::frame_type::close) return;
      Delivery control{true,
                       {kind == websocket::frame_type::ping ? WsEventKind::Ping : WsEventKind::Pong,
                        std::string(payload), std::nullopt},
                       {}};
      // A receiver still busy with a message is behind anyway: the pong has gone out already.
      events_.try_send(boost::system::error_code(), std::move(control));
    });
    co_return tenvora::Result<void>();
  }

  // Checks the sizes before queueing for a turn, so an oversized message fails at once without
  // delaying other writers. `data` belongs to this coroutine's frame and stays valid while the
  // write is pending.
  asio::awaitable<tenvora::Result<void>> write(WsEventKind kind, std::string data) override {
    if (data.size() > max_write_) co_return tenvora::fail(ErrorKind::TooLarge, kWriteLimit);
    // The protocol limits a control frame's payload to 125 bytes, and ping_data has no room for
    // more.
    if (kind == WsEventKind::Ping && data.size() > 125)
      co_return tenvora::fail(ErrorKind::Invalid, kBadPing);
    const boost::system::error_code none;
    // This send is the lock: the channel has one place, so a second writer waits here until the
    // first one's WriteTurn is destroyed.
    auto [waited] = co_await write_lock_.async_send(none, kTuple);
    // The wait was stopped before a place was taken, so there is nothing to release. The WriteTurn
    // must come after this check, or it would free another writer's turn.
    if (waited) co_return tenvora::fail(ErrorKind::Cancelled, kCancelled);
    WriteTurn turn(write_lock_);
    boost::system::error_code error;
    if (kind == WsEventKind::Ping) {
      const websocket::ping_data payload(data.data(), data.size());
      auto [pinged] = co_await ws_.async_ping(payload, kTuple);
      error = pinged;
    } else {
      // The text or binary mode is a setting of the stream and lasts until changed, so it is set
      // for each message, and only while holding the turn.
      ws_.text(kind == WsEventKind::Text);
      auto [written, size] = co_await ws_.async_write(asio::buffer(data), kTuple);
      error = written;
    }
    if (!error) co_return tenvora::Result<void>();
    if (ended_by_peer(error)) co_return tenvora::fail(ErrorKind::Closed, kClosed);
    co_return tenvora::fail(ErrorKind::Other, kFailed);
  }

  asio::awaitable<tenvora::Result<void>> close(std::uint16_t code, std::string reason) override {
    // A close frame's payload also holds the two-byte code, which leaves 125 - 2 = 123 bytes for
    // the reason.
    if (!sendable_close_code(code) || reason.size() > 123)
      co_return tenvora::fail(ErrorKind::Invalid, kBadClose);
    const boost::system::error_code none;
    auto [waited] = co_await write_lock_.async_send(none, kTuple);
    if (waited) co_return tenvora::fail(ErrorKind::Cancelled, kCancelled);
    WriteTurn turn(write_lock_);
    // Must be set before async_close starts. The close can stop the pending read with
    // operation_aborted, and without the flag read_all would report that as a lost connection and
    // not as a Close event.
    close_requested_ = true;
    const websocket::close_reason why(static_cast<websocket::close_code>(code), reason);
    // Sends the close frame and waits for the peer's. The write turn is held throughout, so no
    // message can slip in meanwhile.
    auto [error] = co_await ws_.async_close(why, kTuple);
    if (!error) co_return tenvora::Result<void>();
    if (ended_by_peer(error)) co_return tenvora::fail(ErrorKind::Closed, kClosed);
    co_return tenvora::fail(ErrorKind::Other, kFailed);
  }

  void start_reading() override {
    // The reader gets a shared pointer of its own, which keeps the session alive until the loop
    // ends, even if the WebSocket has let go of it.
    auto self = std::static_pointer_cast<WsStreamSession>(shared_from_this());
    auto reader = read_all(std::move(self));
    // Nobody awaits the reader, so an exception that leaves it ends up in this handler and is
    // logged, not rethrown into the executor.
    asio::co_spawn(strand_, std::move(reader), [](std::exception_ptr failed) {
      if (!failed) return;
      try {
        std::rethrow_exception(failed);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "[net] WebSocket reader failed: %s\n", e.what());
      }
    });
  }

  // May be called from outside the strand. The channel is closed right away, which wakes a waiting
  // receive(); the socket is closed on the strand, where its pending read then fails and the
  // reader ends. The lambda owns the session because the caller may drop its pointer as soon as
  // this returns.
  void abort() override {
    auto self = std::static_pointer_cast<WsStreamSession>(shared_from_this());
    events_.close();
    asio::dispatch(strand_, [self] { self->ws_.next_layer().next_layer().close(); });
  }

 private:
  static asio::awaitable<void> read_all(std::shared_ptr<WsStreamSession> self) {
    for (;;) {
      // A fresh buffer for each message, as reads append to what the buffer already holds.
      beast::flat_buffer buffer;
      auto [error, read] = co_await self->ws_.async_read(buffer, kTuple);
      Delivery delivery;
      // Assume the end; only a successfully read message clears this and keeps the loop going.
      bool last = true;
      if (!error) {
        delivery.ok = true;
        delivery.event.kind = self->ws_.got_text() ? WsEventKind::Text : WsEventKind::Binary;
        delivery.event.data = beast::buffers_to_string(buffer.data());
        last = false;
      } else if (error == websocket::error::closed ||
                 (self->close_requested_ && error == asio::error::operation_aborted)) {
        // A close we started is finished by the close itself, which then stops this read; the
        // server's answer is in the reason either way.
        const auto& why = self->ws_.reason();
        delivery.ok = true;
        delivery.event.kind = WsEventKind::Close;
        delivery.event.data = std::string(why.reason.data(), why.reason.size());
        // The peer may close without giving a code. close_code then stays unset, so no made-up
        // number reaches the receiver.
        if (why.code != websocket::close_code::none)
          delivery.event.close_code = static_cast<std::uint16_t>(why.code);
      } else if (error == websocket::error::message_too_big) {
        delivery = failure(ErrorKind::TooLarge, kTooLarge);
      } else if (ended_by_peer(error)) {
        delivery = failure(ErrorKind::Closed, kEnded);
      } else {
        delivery = failure(ErrorKind::Other, kFailed);
      }
      const boost::system::error_code none;
      // Waits while the channel is full, which holds back a fast server: one message lies in the
      // channel, a second waits here, and no further read starts until receive() makes room. An
      // error means the channel was closed, so the reader stops.
      auto [handed] = co_await self->events_.async_send(none, std::move(delivery), kTuple);
      if (handed || last) co_return;
    }
  }

  websocket::stream<FrameGuard<AnyStream>> ws_;
  // Written by close and read by read_all, both on the strand, so it needs no lock or atomic.
  bool close_requested_ = false;
};

namespace {

// Takes the session by value so that it outlives the hop to the strand, whose executor is passed
// by reference from inside the session.
asio::awaitable<tenvora::Result<void>> run_handshake(std::shared_ptr<WsSession> session, NetUrl url,
                                                     WebSocketOptions options) {
  // The call only creates the coroutine. Its body starts when awaited, which on_strand does on the
  // session's strand, so the socket is not touched from here.
  auto work = session->handshake(std::move(url), std::move(options));
  auto moved = on_strand(session->strand(), std::move(work));
  co_return co_await std::move(moved);
}

asio::awaitable<tenvora::Result<void>> run_write(std::shared_ptr<WsSession> session,
                                                 WsEventKind kind, std::string data) {
  // The session is null once the WebSocket has been moved from; such an object reports Closed.
  if (!session) co_return tenvora::fail(ErrorKind::Closed, kClosed);
  auto work = session->write(kind, std::move(data));
  auto moved = on_strand(session->strand(), std::move(work));
  co_return co_await std::move(moved);
}

asio::awaitable<tenvora::Result<void>> run_close(std::shared_ptr<WsSession> session,
                                                 std::uint16_t code, std::string reason) {
  if (!session) co_return tenvora::fail(ErrorKind::Closed, kClosed);
  auto work = session->close(code, std::move(reason));
  auto moved = on_strand(session->strand(), std::move(work));
  co_return co_await std::move(moved);
}

}  // namespace

}  // namespace detail

WebSocket::WebSocket(std::shared_ptr<detail::WsSession> session) : session_(std::move(session)) {}

// The source is left without a session, so its destructor aborts nothing and its operations report
// Closed.
WebSocket::WebSocket(WebSocket&& other) noexcept
    : session_(std::move(other.session_)), ended_(other.ended_) {}

WebSocket& WebSocket::operator=(WebSocket&& other) noexcept {
  if (this != &other) {
    // Overwriting the pointer would not end the old connection, because its reader still holds the
    // session. Aborting first makes that reader finish.
    if (session_) session_->abort();
    session_ = std::move(other.session_);
    ended_ = other.ended_;
  }
  return *this;
}

// Drops the connection without a closing handshake; a caller who wants one must await close()
// first.
WebSocket::~WebSocket() {
  if (session_) session_->abort();
}

void WebSocket::abort() const {
  if (session_) session_->abort();
}

const std::string& WebSocket::subprotocol() const {
  // The function returns a reference, so the empty answer needs an object that outlives the call.
  static const std::string kNone;
  return session_ ? session_->subprotocol() : kNone;
}

// Input is checked before a socket is opened, so Invalid errors cost no network traffic. The
// WebSocket is handed out after the handshake has succeeded and the reader has been started.
asio::awaitable<tenvora::Result<WebSocket>> WebSocket::connect(std::string url_text,
                                                               WebSocketOptions options) {
  auto url = parse_url(url_text);
  if (!url || (url->scheme != "ws" && url->scheme != "wss"))
    co_return tenvora::fail(ErrorKind::Invalid, kInvalidUrl);
  // Beast throws for a write buffer under 8 bytes; refusing it here turns that into an ordinary
  // error.
  if (options.write_buffer < 8 || options.max_message == 0 || options.max_frame == 0)
    co_return tenvora::fail(ErrorKind::Invalid, kInvalidOptions);
  if (!detail::valid_headers(options.headers) ||
      !std::all_of(options.subprotocols.begin(), options.subprotocols.end(),
                   [](const std::string& name) { return detail::valid_header_name(name); }))
    co_return tenvora::fail(ErrorKind::Invalid, kInvalidHeader);

  // The strand wraps the caller's own executor, so the connection runs on the same threads but
  // with its handlers one at a time.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  std::shared_ptr<detail::WsSession> session;
  if (url->secure) {
    auto tls = shared_tls_client_context();
    if (!tls) co_return tenvora::fail(ErrorKind::Other, kNoTlsContext);
    session = std::make_shared<detail::WsStreamSession>(
        strand, options, detail::AnyStream::tls(strand, std::move(tls)));
  } else {
    session = std::make_shared<detail::WsStreamSession>(strand, options,
                                                        detail::AnyStream::plain(strand));
  }
  auto shaking = detail::run_handshake(session, std::move(*url), std::move(options));
  auto shaken = co_await std::move(shaking);
  if (!shaken) {
    session->abort();
    co_return std::move(shaken).take_error();
  }
  // Must follow the handshake, which uses the stream itself and installs the limits and the
  // control callback that reads depend on.
  session->start_reading();
  co_return WebSocket(std::move(session));
}

// Returns the next event, waiting if there is none. Once the last delivery has been taken the
// reader is gone, so `ended_` makes later calls fail at once instead of waiting for an event that
// cannot come.
asio::awaitable<tenvora::Result<WsEvent>> WebSocket::receive() {
  if (ended_ || !session_) co_return tenvora::fail(ErrorKind::Closed, kClosed);
  auto [error, delivery] = co_await session_->events().async_receive(kTuple);
  if (error == asio::experimental::channel_errc::channel_closed) {
    ended_ = true;
    co_return tenvora::fail(ErrorKind::Closed, kClosed);
  }
  // A cancelled wait leaves `ended_` unset: the connection goes on and receive() can be called
  // again.
  if (error) co_return tenvora::fail(ErrorKind::Cancelled, kCancelled);
  if (!delivery.ok) {
    ended_ = true;
    co_return std::move(delivery.error);
  }
  // The Close event itself is still returned as a success; the call after it reports Closed.
  if (delivery.event.kind == WsEventKind::Close) ended_ = true;
  co_return std::move(delivery.event);
}

// session_ is read when the coroutine is first awaited, so the WebSocket must still exist then.
// From that point run_write holds its own reference to the session.
asio::awaitable<tenvora::Result<void>> WebSocket::send_text(std::string text) {
  auto op = detail::run_write(session_, WsEventKind::Text, std::move(text));
  co_return co_await std::move(op);
}

asio::awaitable<tenvora::Result<void>> WebSocket::send_binary(std::string bytes) {
  auto op = detail::run_write(session_, WsEventKind::Binary, std::move(bytes));
  co_return co_await std::move(op);
}

asio::awaitable<tenvora::Result<void>> WebSocket::ping(std::string payload) {
  auto op = detail::run_write(session_, WsEventKind::Ping, std::move(payload));
  co_return co_await std::move(op);
}

// Success here does not end the receiving side: `ended_` stays false until receive() has taken the
// reader's last delivery, normally the Close event with the server's code and reason.
asio::awaitable<tenvora::Result<void>> WebSocket::close(std::uint16_t code, std::string reason) {
  auto op = detail::run_close(session_, code, std::move(reason));
  co_return co_await std::move(op);
}

}  // namespace fw::net
