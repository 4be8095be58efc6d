/*
 * Exercises the WebSocket client against a WsEchoServer: connecting, messages, limits, control
 * frames, closing, cancellation and abort. The parameterised tests run once over ws and once over
 * wss, while the policy and certificate tests at the end stand alone. A typical test builds a
 * server, enters a coroutine through run(), connects, sends a text command such as "drop" or
 * "close:1000:" that steers the server, and checks what receive() gives. The server is declared
 * before run() so that it outlives the client's coroutine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/net/websocket.hpp"
#include "support/run.hpp"
#include "support/servers.hpp"

namespace {

namespace asio = boost::asio;
using fw::net::WebSocket;
using fw::net::WebSocketOptions;
using fw::net::WsEvent;
using fw::net::WsEventKind;
using net_test::run;
using net_test::WsEchoServer;
using net_test::WsServerOptions;
using tenvora::ErrorKind;

// What one connection attempt gave: its error, or the events the script produced.
struct ConnectOutcome {
  bool connected = false;
  std::string error;
  // Says something only when connected is false; a successful attempt leaves it at Other with an
  // empty error.
  ErrorKind kind = ErrorKind::Other;
  std::string subprotocol;
};

// Copies out the parts a test compares, so the result can be read after the WebSocket is gone.
ConnectOutcome outcome_of(const tenvora::Result<WebSocket>& made) {
  if (!made) return {false, made.error(), made.error_kind(), {}};
  return {true, {}, ErrorKind::Other, made->subprotocol()};
}

// Takes both arguments by value, so the coroutine frame owns them after the caller's temporaries
// have ended. The connection is destroyed when this returns, so it suits tests that look only at
// the attempt itself.
asio::awaitable<ConnectOutcome> try_connect(std::string url, WebSocketOptions options) {
  auto connecting = WebSocket::connect(std::move(url), std::move(options));
  auto made = co_await std::move(connecting);
  co_return outcome_of(made);
}

// Wrappers taking views, so no awaited call gets a temporary string.
asio::awaitable<tenvora::Result<void>> send(WebSocket& ws, std::string_view text) {
  // Making the operation and awaiting it are separate statements, so the temporary string ends
  // before the coroutine suspends. The view is read only once this coroutine starts, so its
  // characters must still be alive then; awaiting the call in the expression that makes it, as the
  // tests do, meets that.
  auto op = ws.send_text(std::string(text));
  co_return co_await std::move(op);
}

asio::awaitable<tenvora::Result<void>> send_binary(WebSocket& ws, std::string_view bytes) {
  auto op = ws.send_binary(std::string(bytes));
  co_return co_await std::move(op);
}

asio::awaitable<tenvora::Result<void>> ping(WebSocket& ws, std::string_view payload) {
  auto op = ws.ping(std::string(payload));
  co_return co_await std::move(op);
}

asio::awaitable<tenvora::Result<void>> close(WebSocket& ws, std::uint16_t code,
                                             std::string_view reason) {
  auto op = ws.close(code, std::string(reason));
  co_return co_await std::move(op);
}

// Sends `text` and returns the next event.
asio::awaitable<tenvora::Result<WsEvent>> ask(WebSocket& ws, std::string_view text) {
  auto sent = co_await send(ws, text);
  // A failed send becomes the result and nothing is received. Otherwise the caller gets whatever
  // event comes next, which may be a ping or a close rather than an echo.
  if (!sent) co_return std::move(sent).take_error();
  auto receiving = ws.receive();
  co_return co_await std::move(receiving);
}

class WebSocketTest : public ::testing::TestWithParam<bool> {
 protected:
  // Runs before each test body, so the test CA is in place when a wss client checks the server's
  // certificate.
  void SetUp() override { net_test::trust_test_ca(); }
  bool tls() const { return GetParam(); }
  WsServerOptions server_options() const {
    WsServerOptions options;
    // Without this the options carry no TLS setup and the server speaks plain ws.
    if (tls()) options.tls = net_test::server_tls();
    return options;
  }
};

INSTANTIATE_TEST_SUITE_P(PlainAndTls, WebSocketTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "wss" : "ws"; });

TEST_P(WebSocketTest, TextAndBinaryComeBackWithTheirKind) {
  WsEchoServer server(server_options());
  run([&]() -> asio::awaitable<void> {
    auto connecting = WebSocket::connect(server.url(), {});
    auto ws = co_await std::move(connecting);
    // gtest evaluates the streamed part only when the check fails, so error() is not called on a
    // connected result. ASSERT_TRUE cannot be used here: it contains a plain return, which a
    // coroutine does not allow, hence the separate co_return.
    EXPECT_TRUE(ws) << ws.error();
    if (!ws) co_return;
    auto text = co_await ask(*ws, "hello \xe2\x9c\x93");
    EXPECT_TRUE(text && text->kind == WsEventKind::Text && text->data == "hello \xe2\x9c\x93");

    // The length is given because the first byte is zero and would otherwise end the string at
    // once: 4 raw bytes plus the 7 of " binary" make 11.
    const std::string bytes("\x00\x01\xff\x80 binary", 11);
    auto sent = co_await send_binary(*ws, bytes);
    EXPECT_TRUE(sent);
    auto binary = co_await ws->receive();
    EXPECT_TRUE(binary && binary->kind == WsEventKind::Binary && binary->data == bytes);
  }());
}

TEST_P(WebSocketTest, ExtraHeadersAndTheSubprotocolReachTheServer) {
  auto options = server_options();
  // Makes the server select the first protocol offered, here "quillomast" and not "token-abc".
  options.select = "<first>";
  WsEchoServer server(options);
  run([&]() -> asio::awaitable<void> {
    WebSocketOptions client;
    client.headers = {{"X-Test", "value 1"}};
    client.subprotocols = {"quillomast", "token-abc"};
    auto connecting = WebSocket::connect(server.url(), client);
    auto ws = co_await std::move(connecting);
    EXPECT_TRUE(ws) << ws.error();
    if (!ws) co_return;
    EXPECT_EQ(ws->subprotocol(), "quillomast");
    auto seen = co_await ask(*ws, "headers");
    // The server answers "headers" with the X-Test value, a bar, and the protocol list it
    // received.
    EXPECT_TRUE(seen && seen->data == "value 1|quillomast, token-abc")
        << (seen ? seen->data : seen.error());
  }());
}

TEST_P(WebSocketTest, AHeaderReplacesTheOfferedSubprotocols) {
  auto options = server_options();
  options.select = "<first>";
  WsEchoServer server(options);
  run([&]() -> asio::awaitable<void> {
    WebSocketOptions client;
    client.subprotocols = {"ignored"};
    // The lower-case name must still be recognised as the subprotocol header. Its list also has to
    // count as the offer, or the server's choice of "chosen" would be refused as one never
    // offered.
    client.headers = {{"sec-websocket-protocol", "chosen, secret"}};
    auto connecting = WebSocket::connect(server.url(), client);
    auto ws = co_await std::move(connecting);
    EXPECT_TRUE(ws) << ws.error();
    if (!ws) co_return;
    EXPECT_EQ(ws->subprotocol(), "chosen");
    auto seen = co_await ask(*ws, "headers");
    // Nothing stands before the bar because no X-Test header was sent, and "ignored" must not
    // appear after it.
    EXPECT_TRUE(seen && seen->data == "|chosen, secret");
  }());
}

TEST_P(WebSocketTest, ASubprotocolTheServerDidNotAgreeOnIsRefused) {
  struct Case {
    std::optional<std::string> select;
    std::vector<std::string> offered;
    bool connects;
  };
  const Case cases[] = {
      {std::nullopt, {"quillomast"}, false},  // offered, none selected
      {"other", {"quillomast"}, false},       // a protocol never offered
      {"quillomast", {}, false},              // selected though none was offered
      {"second", {"first", "second"}, true},  // any offered one will do
      {std::nullopt, {}, true},               // none either way
  };
  for (const auto& c : cases) {
    auto options = server_options();
    options.select = c.select;
    // The selection is a server option, so each row needs its own server.
    WsEchoServer server(options);
    WebSocketOptions client;
    client.subprotocols = c.offered;
    const auto got = run(try_connect(server.url(), client));
    EXPECT_EQ(got.connected, c.connects) << c.select.value_or("none") << ": " << got.error;
    if (!c.connects) {
      EXPECT_EQ(got.kind, ErrorKind::Refused);
      // The same text covers a missing selection and a wrong one: the row that selects "other" for
      // an offer of "quillomast" ends here too.
      EXPECT_EQ(got.error, "the server did not select the subprotocol");
    }
  }
}

TEST_P(WebSocketTest, ARefusedUpgradeIsRefused) {
  auto options = server_options();
  options.upgrade = WsServerOptions::Upgrade::Refuse;
  WsEchoServer server(options);
  const auto got = run(try_connect(server.url(), {}));
  EXPECT_FALSE(got.connected);
  EXPECT_EQ(got.kind, ErrorKind::Refused);
  EXPECT_EQ(got.error, "the server refused the WebSocket upgrade");
}

TEST_P(WebSocketTest, AServerThatNeverAnswersRunsIntoTheConnectLimit) {
  // Plain: the upgrade is never answered. TLS: not even the TLS hello is.
  auto options = server_options();
  options.upgrade = tls() ? WsServerOptions::Upgrade::SilentTls : WsServerOptions::Upgrade::Silent;
  WsEchoServer server(options);
  WebSocketOptions client;
  // The limit has to cover the TLS handshake and the upgrade as well as the TCP connection, since
  // the server stalls in one of those later steps.
  client.connect_limit = std::chrono::milliseconds(100);
  const auto got = run(try_connect(server.url(), client));
  EXPECT_FALSE(got.connected);
  EXPECT_EQ(got.kind, ErrorKind::TimedOut) << got.error;
}

TEST_P(WebSocketTest, MessageAndFrameLimits) {
  struct Case {
    // "send:N" asks for a message of N bytes, "frag:N:M" for N bytes in frames of M. So
    // "frag:16384:1024" is 16 frames, each within a frame limit of 1024, yet the whole is one byte
    // over a message limit of 16383.
    std::string command;
    std::size_t max_message;
    std::size_t max_frame;
    bool passes;
  };
  const Case cases[] = {
      {"send:4096", 4096, 4096, true},           // exactly the limits
      {"send:4097", 4096, 65536, false},         // one byte over the message limit
      {"send:4097", 65536, 4096, false},         // one frame over the frame limit
      {"frag:16384:1024", 65536, 1024, true},    // many small frames make one message
      {"frag:16384:1024", 16383, 65536, false},  // small frames, too long a message
      {"frag:4096:2048", 65536, 2047, false},    // a fragment over the frame limit
  };
  WsEchoServer server(server_options());
  for (const auto& c : cases) {
    // The limits belong to a connection and a refused message ends it, so each row connects anew
    // to the shared server.
    run([&]() -> asio::awaitable<void> {
      WebSocketOptions client;
      client.max_message = c.max_message;
      client.max_frame = c.max_frame;
      auto connecting = WebSocket::connect(server.url(), client);
      auto ws = co_await std::move(connecting);
      EXPECT_TRUE(ws) << ws.error();
      if (!ws) co_return;
      // The refusal may beat the send's own completion, which then reports the connection gone.
      auto sent = co_await send(*ws, c.command);
      EXPECT_TRUE(sent || !c.passes) << sent.error();
      auto got = co_await ws->receive();
      EXPECT_EQ(got.ok(), c.passes) << c.command << " " << c.max_message << "/" << c.max_frame;
      if (got.ok()) {
        // For "frag:16384:1024" the text after the first colon is "16384:1024"; stoul stops at the
        // second colon and gives the total, 16384.
        EXPECT_EQ(got->data.size(), std::stoul(c.command.substr(c.command.find(':') + 1)));
      } else {
        EXPECT_EQ(got.error_kind(), ErrorKind::TooLarge) << c.command;
        EXPECT_EQ(got.error(), "message too large");
        // The size error is reported once; after it the connection counts as closed.
        auto after = co_await ws->receive();
        EXPECT_EQ(after.error_kind(), ErrorKind::Closed);
      }
    }());
  }
}

TEST_P(WebSocketTest, AMessageOverTheWriteLimitIsRefusedAndTheConnectionGoesOn) {
  WsEchoServer server(server_options());
  run([&]() -> asio::awaitable<void> {
    WebSocketOptions client;
    client.max_write_buffer = 1000;
    client.write_buffer = 64;  // written in pieces of 64 bytes
    auto connecting = WebSocket::connect(server.url(), client);
    auto ws = co_await std::move(connecting);
    EXPECT_TRUE(ws) << ws.error();
    if (!ws) co_return;
    // One byte over the limit of 1000. The refusal must leave nothing half written, because the
    // next event on this same connection has to be the echo of the 1000-byte message.
    const std::string too_long(1001, 'a');
    auto over = co_await send(*ws, too_long);
    EXPECT_EQ(over.error_kind(), ErrorKind::TooLarge);
    EXPECT_EQ(over.error(), "message exceeds the write limit");
    const std::string longest(1000, 'b');
    auto fits = co_await ask(*ws, longest);
    EXPECT_TRUE(fits && fits->data == longest);
  }());
}

TEST_P(WebSocketTest, CloseCodesAndReasonsFromTheServerAreSurfaced) {
  struct Case {
    std::string command;
    // Empty when the close carried no code, which differs from "close:1000:", a code with an empty
    // reason.
    std::optional<std::uint16_t> code;
    std::string reason;
  };
  const Case cases[] = {
      {"close:4003:route gone", 4003, "route gone"},
      {"close:1000:", 1000, ""},
      {"close:1001:going away", 1001, "going away"},
      {"close", std::nullopt, ""},
  };
  WsEchoServer server(server_options());
  for (const auto& c : cases) {
    run([&]() -> asio::awaitable<void> {
      auto connecting = WebSocket::connect(server.url(), {});
      auto ws = co_await std::move(connecting);
      EXPECT_TRUE(ws) << ws.error();
      if (!ws) co_return;
      auto closed = co_await ask(*ws, c.command);
      // A close from the server is a successful result of kind Close; only the calls after it fail
      // with ErrorKind::Closed.
      EXPECT_TRUE(closed) << c.command << ": " << closed.error();
      if (!closed) co_return;
      EXPECT_EQ(closed->kind, WsEventKind::Close) << c.command;
      EXPECT_EQ(closed->close_code, c.code) << c.command;
      EXPECT_EQ(closed->data, c.reason) << c.command;
      auto after = co_await ws->receive();
      EXPECT_EQ(after.error_kind(), ErrorKind::Closed);
      EXPECT_EQ(after.error(), "the connection is closed");
      auto late = co_await send(*ws, "late");
      EXPECT_EQ(late.error_kind(), ErrorKind::Closed);
    }());
  }
}

TEST_P(WebSocketTest, ACloseFromTheClientCarriesItsCodeAndGetsTheAnswer) {
  WsEchoServer server(server_options());
  run([&]() -> asio::awaitable<void> {
    auto connecting = WebSocket::connect(server.url(), {});
    auto ws = co_await std::move(connecting);
    EXPECT_TRUE(ws) << ws.error();
    if (!ws) co_return;
    // The protocol reserves 1005 for reporting that no code was received, so it may not be sent.
    // The refusal must leave the connection open, since the valid close below still has to go
    // through.
    auto bad = co_await close(*ws, 1005, "");
    EXPECT_EQ(bad.error_kind(), ErrorKind::Invalid);
    auto closed = co_await close(*ws, 4000, "bye");
    EXPECT_TRUE(closed) << closed.error();
    // The server's answering close is left for receive() to deliver as an event; close() does not
    // swallow it.
    auto answer = co_await ws->receive();
    EXPECT_TRUE(answer && answer->kind == WsEventKind::Close && answer->close_code == 4000)
        << (answer ? std::to_string(static_cast<int>(answer->kind)) + " " +
                         std::to_string(answer->close_code.value_or(0)) + " " + answer->data
                   : answer.error());
  }());
  // The record is shared with the server, so its lock is held while reading. The single entry also
  // shows that the refused 1005 never reached the server.
  std::lock_guard hold(server.record()->lock);
  EXPECT_EQ(server.record()->close_codes, std::vector<std::string>{"4000:bye"});
}

TEST_P(WebSocketTest, PingsAreAnsweredAndReportedBothWays) {
  WsEchoServer server(server_options());
  run([&]() -> asio::awaitable<void> {
    auto connecting = WebSocket::connect(server.url(), {});
    auto ws = co_await std::move(connecting);
    EXPECT_TRUE(ws) << ws.error();
    if (!ws) co_return;
    // The server pings: the client reports it and has already answered with the same payload.
    auto pinged = co_await ask(*ws, "ping:p-17");
    EXPECT_TRUE(pinged && pinged->kind == WsEventKind::Ping && pinged->data == "p-17");
    // Asks the server which pongs it has received. The client's pong went out before this command
    // and a connection keeps its order, so the server has it by the time it answers.
    auto pongs = co_await ask(*ws, "pongs");
    EXPECT_TRUE(pongs && pongs->data == "p-17");
    // The client pings: the server's pong is reported.
    auto sent = co_await ping(*ws, "c-3");
    EXPECT_TRUE(sent);
    auto pong = co_await ws->receive();
    EXPECT_TRUE(pong && pong->kind == WsEventKind::Pong && pong->data == "c-3");
    // A ping's payload may hold at most 125 bytes, so 126 is the smallest length that must be
    // refused.
    const std::string long_payload(126, 'p');
    auto too_long = co_await ping(*ws, long_payload);
    EXPECT_EQ(too_long.error_kind(), ErrorKind::Invalid);
  }());
}

TEST_P(WebSocketTest, AConnectionDroppedWithoutACloseEndsTheStream) {
  WsEchoServer server(server_options());
  run([&]() -> asio::awaitable<void> {
    auto connecting = WebSocket::connect(server.url(), {});
    auto ws = co_await std::move(connecting);
    EXPECT_TRUE(ws) << ws.error();
    if (!ws) co_return;
    // The drop may beat the send's own completion, which then reports the connection gone.
    auto sent = co_await send(*ws, "drop");
    EXPECT_TRUE(sent || sent.error_kind() == ErrorKind::Closed);
    auto ended = co_await ws->receive();
    EXPECT_EQ(ended.error_kind(), ErrorKind::Closed);
    // The kind is the same as for a receive after a close event, but that one says "the connection
    // is closed"; the text tells a drop from a finished close.
    EXPECT_EQ(ended.error(), "the connection ended");
  }());
}

TEST_P(WebSocketTest, ACancelledReceiveLosesNothing) {
  using namespace asio::experimental::awaitable_operators;
  WsEchoServer server(server_options());
  run([&]() -> asio::awaitable<void> {
    auto connecting = WebSocket::connect(server.url(), {});
    auto ws = co_await std::move(connecting);
    EXPECT_TRUE(ws) << ws.error();
    if (!ws) co_return;
    for (int round = 0; round < 20; ++round) {
      // A timer already due wins the race against a receive with nothing to receive.
      asio::steady_timer due(co_await asio::this_coro::executor);
      auto waiting = ws->receive();
      // The operator cancels the loser and waits for it to finish, so the receive has fully ended
      // before the next one starts. Index 0 would be the receive, index 1 is the timer.
      auto racing = std::move(waiting) || due.async_wait(asio::use_awaitable);
      auto first = co_await std::move(racing);
      EXPECT_EQ(first.index(), 1u);
      const std::string text = "round " + std::to_string(round);
      // Had the cancelled receive damaged the stream's state or taken bytes with it, this echo
      // would be missing or wrong. Repeating the race on one connection lets such damage add up.
      auto echoed = co_await ask(*ws, text);
      EXPECT_TRUE(echoed && echoed->data == text);
    }
  }());
}

// A link's worker drops its connection from its own strand while a reader of another strand waits
// in receive(): the wait ends as closed, as does every later one, and the object stays whole.
TEST_P(WebSocketTest, AnAbortFromAnotherStrandEndsAReceiveUnderWay) {
  using namespace asio::experimental::awaitable_operators;
  WsEchoServer server(server_options());
  run([&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    for (int round = 0; round < 10; ++round) {
      auto connecting = WebSocket::connect(server.url(), {});
      auto made = co_await std::move(connecting);
      EXPECT_TRUE(made) << made.error();
      if (!made) co_return;
      // Shared because two coroutines on different strands use the object, and it is used again
      // after both have ended.
      const auto ws = std::make_shared<WebSocket>(std::move(*made));
      // A coroutine lambda reaches its captures through the closure object, so reader and aborter
      // must stay in scope until both have finished; the co_await below ensures that.
      auto reader = [ws]() -> asio::awaitable<void> {
        auto ended = co_await ws->receive();
        EXPECT_EQ(ended.error_kind(), ErrorKind::Closed) << ended.error();
      };
      auto aborter = [ws, round]() -> asio::awaitable<void> {
        const auto own = co_await asio::this_coro::executor;
        // Delays the abort by 0, 1 or 2 turns of its strand, so it meets the receive at different
        // stages: rounds 0, 3, 6 and 9 abort at once, round 2 after two posts.
        for (int turn = 0; turn < round % 3; ++turn) co_await asio::post(own, asio::use_awaitable);
        ws->abort();
      };
      // Two separate strands put no order between the receive and the abort. The && completes only
      // when both have, so a receive that never woke would hang here.
      auto both = asio::co_spawn(asio::make_strand(executor), reader(), asio::use_awaitable) &&
                  asio::co_spawn(asio::make_strand(executor), aborter(), asio::use_awaitable);
      co_await std::move(both);
      auto later = co_await ws->receive();
      EXPECT_EQ(later.error_kind(), ErrorKind::Closed);
      auto sent = co_await send(*ws, "after the abort");
      EXPECT_FALSE(sent);
    }
  }());
}

TEST_P(WebSocketTest, SendsFromManyTasksArriveWhole) {
  WsEchoServer server(server_options());
  run([&]() -> asio::awaitable<void> {
    auto connecting = WebSocket::connect(server.url(), {});
    auto ws = co_await std::move(connecting);
    EXPECT_TRUE(ws) << ws.error();
    if (!ws) co_return;
    auto executor = co_await asio::this_coro::executor;
    constexpr int kSenders = 16;
    for (int i = 0; i < kSenders; ++i) {
      auto sender = [&ws, i]() -> asio::awaitable<void> {
        // Each sender repeats a letter of its own, from 'A' to 'P' for 16 senders, so messages
        // mixed together would show up as mixed letters.
        const std::string text(100000, static_cast<char>('A' + i));
        auto sent = co_await send(*ws, text);
        EXPECT_TRUE(sent) << sent.error();
      };
      // The lambda is handed over uncalled, so co_spawn keeps the closure alive while the
      // coroutine runs. Calling it here would leave the coroutine pointing at a closure that ends
      // with this loop pass.
      asio::co_spawn(executor, std::move(sender), asio::detached);
    }
    std::vector<bool> seen(kSenders, false);
    for (int i = 0; i < kSenders; ++i) {
      auto got = co_await ws->receive();
      EXPECT_TRUE(got) << got.error();
      if (!got) co_return;
      EXPECT_EQ(got->data.size(), 100000u);
      const int who = got->data.front() - 'A';
      // Compares against a message made of its own first letter, so the senders may arrive in any
      // order but not interleaved.
      EXPECT_EQ(got->data, std::string(100000, got->data.front()));
      // The range check keeps a corrupted first byte from indexing outside the vector.
      if (who >= 0 && who < kSenders) seen[who] = true;
    }
    // With as many receives as senders, a full set of marks means that no message was lost or came
    // twice.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kSenders);
  }());
}

TEST(WebSocketPolicy, PlainWebSocketsGoOnlyToLoopback) {
  // This address is reserved for documentation. The expected error is the policy's own, not a
  // timeout or a failed connection.
  const auto got = run(try_connect("ws://192.0.2.1:8765/ws", {}));
  EXPECT_EQ(got.kind, ErrorKind::Refused);
  EXPECT_EQ(got.error, "plain connections are allowed only on loopback");
}

TEST(WebSocketPolicy, BadUrlsOptionsAndHeadersAreRefusedBeforeConnecting) {
  // https is a scheme parse_url accepts, so the WebSocket side has to turn it down itself.
  EXPECT_EQ(run(try_connect("https://localhost/", {})).kind, ErrorKind::Invalid);
  EXPECT_EQ(run(try_connect("not a url", {})).error, "invalid WebSocket URL");
  WebSocketOptions injected;
  // The line break would end this header and let the rest of the value pass as a Host header of
  // its own.
  injected.headers = {{"X-Test", "a\r\nHost: evil"}};
  EXPECT_EQ(run(try_connect("ws://127.0.0.1:1/", injected)).error, "invalid request header");
  WebSocketOptions tiny;
  tiny.write_buffer = 4;
  // No server is set up for these cases; the exact texts tell a refusal of the input from a failed
  // connection.
  EXPECT_EQ(run(try_connect("ws://127.0.0.1:1/", tiny)).error, "invalid WebSocket options");
}

TEST(WebSocketTls, TheCertificateMustNameTheHost) {
  // This suite does not use the fixture, so it trusts the CA itself. Without that, the handshake
  // could fail over an unknown issuer with the same error text, and the host name check would go
  // untested.
  net_test::trust_test_ca();
  // The test certificate names localhost and 127.0.0.1, not 127.0.0.2.
  WsServerOptions options;
  options.tls = net_test::server_tls();
  options.address = "127.0.0.2";
  WsEchoServer server(options);
  const auto got = run(try_connect(server.url(), {}));
  EXPECT_FALSE(got.connected);
  EXPECT_EQ(got.error, "TLS handshake failed");
}

}  // namespace
