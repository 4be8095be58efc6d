#include "guarded_writes.hpp"

#include "framework/async/timeout.hpp"
#include "tenvora_remote_transport/link/trace.hpp"

namespace tenvora_remote_transport {

boost::asio::awaitable<tenvora::Result<void>> GuardedConnection::send_text(std::string text) {
  auto writing = guarded(inner_->send_text(std::move(text)));
  co_return co_await std::move(writing);
}

boost::asio::awaitable<tenvora::Result<void>> GuardedConnection::send_pong(std::string payload) {
  auto writing = guarded(inner_->send_pong(std::move(payload)));
  co_return co_await std::move(writing);
}

boost::asio::awaitable<tenvora::Result<void>> GuardedConnection::guarded(
    boost::asio::awaitable<tenvora::Result<void>> write) {
  // A write that ends at once never starts the watch, so no timer comes and goes with it.
  auto watching = watch(timing_.clock->now());
  auto raced = co_await fw::race(std::move(write), std::move(watching));
  if (raced.first) co_return std::move(*raced.first);
  co_return tenvora::fail(tenvora::ErrorKind::TimedOut, "Relay write timed out");
}

boost::asio::awaitable<void> GuardedConnection::watch(fw::Clock::time_point started) {
  fw::Clock& clock = *timing_.clock;
  for (;;) {
    // Anything heard meanwhile moves the deadline on.
    const auto deadline = timing_.write_deadline(started, heard_->at());
    if (clock.now() >= deadline) {
      remote_transport_trace("write_timeout");
      inner_->close();
      co_return;
    }
    auto sleeping = clock.sleep_until(deadline);
    auto stopping = stop_.wait_for([](bool stop) { return stop; });
    auto raced = co_await fw::race(std::move(sleeping), std::move(stopping));
    // A closed stop channel is a stop as well.
    if (raced.second) {
      inner_->close();
      co_return;
    }
  }
}

}  // namespace tenvora_remote_transport
