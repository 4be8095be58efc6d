/*
 * Passes WebSocket traffic through to the next layer and inspects what comes in. A read is handed
 * down first; when it completes, the bytes it delivered go through the scanner, and a passed limit
 * turns the successful read into an error. Writes and teardown are forwarded unchanged. The
 * scanner keeps its place between reads, so it has to see the received bytes in order, from the
 * upgrade response onward.
 */
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstddef>
#include <string_view>
#include <utility>

#include "frame_scanner.hpp"

namespace fw::net::detail {

// A stream layer under the WebSocket that refuses a frame or a message above its limit as soon
// as the frame's header has arrived. The WebSocket bounds only whole messages, and only after
// reading them; failing here also keeps the cause apart from how the connection then ends.
template <typename Next>
class FrameGuard {
 public:
  using next_layer_type = Next;
  using executor_type = typename Next::executor_type;

  template <typename... Args>
  FrameGuard(std::size_t max_frame, std::size_t max_message, Args&&... args)
      : next_(std::forward<Args>(args)...), scanner_(max_frame, max_message) {}

  Next& next_layer() { return next_; }
  const Next& next_layer() const { return next_; }
  executor_type get_executor() noexcept { return next_.get_executor(); }

  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        ReadSome<Buffers>{this, buffers}, token, next_);
  }

  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return next_.async_write_some(buffers, std::forward<Token>(token));
  }

 private:
  template <typename Buffers>
  struct ReadSome {
    FrameGuard* guard;
    Buffers buffers;
    bool started = false;

    // Called twice: first to start the read below with this operation as its handler, then with
    // that read's result.
    template <typename Self>
    void operator()(Self& self, boost::system::error_code ec = {}, std::size_t read = 0) {
      if (!started) {
        // Set before the move, since the moved operation carries the flag into its second call.
        started = true;
        guard->next_.async_read_some(buffers, std::move(self));
        return;
      }
      // A failed read keeps its own error; only a successful one is scanned.
      if (!ec && !guard->scan(buffers, read)) ec = boost::beast::websocket::error::message_too_big;
      self.complete(ec, read);
    }
  };

  template <typename Buffers>
  bool scan(const Buffers& buffers, std::size_t read) {
    // Only the first `read` bytes were filled: with buffers of 100 and 400 bytes and a read of
    // 150, the scanner gets 100 bytes, then 50.
    const auto prefix = boost::beast::buffers_prefix(read, buffers);
    for (auto at = boost::asio::buffer_sequence_begin(prefix);
         at != boost::asio::buffer_sequence_end(prefix); ++at) {
      const boost::asio::const_buffer piece = *at;
      const std::string_view bytes(static_cast<const char*>(piece.data()), piece.size());
      if (!scanner_.feed(bytes)) return false;
    }
    return true;
  }

  Next next_;
  FrameScanner scanner_;
};

// Beast finds this overload and the next by argument-dependent lookup; the using-declaration lets
// the inner call reach Beast's own overloads too.
template <typename Next>
void teardown(boost::beast::role_type role, FrameGuard<Next>& stream,
              boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer(), ec);
}

template <typename Next, typename Handler>
void async_teardown(boost::beast::role_type role, FrameGuard<Next>& stream, Handler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

}  // namespace fw::net::detail
