#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "framework/async/clock.hpp"
#include "framework/async/watch.hpp"
#include "tenvora_remote_transport/link/relay_link.hpp"
#include "tenvora_remote_transport/link/timing.hpp"

namespace tenvora_remote_transport {

// When the relay last answered something this desktop sent on the connection (see
// answers_desktop), stamped by the reader as the answer arrives: a worker held up by its own work
// must not take that delay for the link's silence, and a relay that goes on sending the phone's
// frames but no longer reads this connection must not pass for a live one.
class HeardStamp {
 public:
  explicit HeardStamp(fw::Clock::time_point at) : ticks_(at.time_since_epoch().count()) {}
  void mark(fw::Clock::time_point at) {
    ticks_.store(at.time_since_epoch().count(), std::memory_order_relaxed);
  }
  fw::Clock::time_point at() const {
    return fw::Clock::time_point(fw::Clock::duration(ticks_.load(std::memory_order_relaxed)));
  }

 private:
  std::atomic<fw::Clock::duration::rep> ticks_;
};

// The relay connection as the worker writes to it: a write the link does not take in time, or one
// under way when the worker is told to stop, ends by dropping the connection under it, so the
// worker is never held by a socket that stopped taking bytes.
class GuardedConnection final : public RelayConnection {
 public:
  GuardedConnection(std::shared_ptr<RelayConnection> inner, const TransportTiming& timing,
                    std::shared_ptr<const HeardStamp> heard, fw::WatchReceiver<bool> stop)
      : inner_(std::move(inner)),
        timing_(timing),
        heard_(std::move(heard)),
        stop_(std::move(stop)) {}

  boost::asio::awaitable<RelayMessage> read() override { return inner_->read(); }
  boost::asio::awaitable<tenvora::Result<void>> send_text(std::string text) override;
  boost::asio::awaitable<tenvora::Result<void>> send_pong(std::string payload) override;
  void close() override { inner_->close(); }

 private:
  boost::asio::awaitable<tenvora::Result<void>> guarded(
      boost::asio::awaitable<tenvora::Result<void>> write);
  boost::asio::awaitable<void> watch(fw::Clock::time_point started);

  std::shared_ptr<RelayConnection> inner_;
  const TransportTiming& timing_;
  std::shared_ptr<const HeardStamp> heard_;
  // A copy of the worker's, watched only here.
  fw::WatchReceiver<bool> stop_;
};

}  // namespace tenvora_remote_transport
