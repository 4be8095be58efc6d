#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/async/channel.hpp"
#include "framework/async/watch.hpp"
#include "tenvora_remote_transport/link/relay_link.hpp"

namespace transport_test {

using namespace tenvora_remote_transport;

// The relay's acceptance of the desktop's frame of this sequence.
inline std::string accepted(std::uint64_t sequence) {
  return R"({"v":1,"type":"relay.accepted","sequence":)" + std::to_string(sequence) + "}";
}

// What the test sees of one connection: the texts the desktop sent, and a way to speak to it.
class FakeLink final : public RelayConnection {
 public:
  FakeLink() {
    auto [sender, receiver] = fw::channel<RelayMessage>(1024);
    to_desktop_ = std::move(sender);
    from_test_ = std::move(receiver);
    auto [hold_sender, hold_receiver] = fw::watch<bool>(false);
    hold_ = std::move(hold_sender);
    held_ = std::move(hold_receiver);
  }

  // Test side.
  void deliver(RelayMessage message) {
    // The link may be closing on the desktop's side meanwhile.
    fw::Sender<RelayMessage> to_desktop;
    {
      std::lock_guard lock(mutex_);
      to_desktop = to_desktop_;
    }
    (void)to_desktop.try_send(std::move(message));
  }
  void deliver_text(std::string text) {
    deliver(RelayMessage{RelayMessage::Kind::Text, std::move(text), {}});
  }
  std::vector<std::string> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  void fail_sends(bool fail) {
    std::lock_guard lock(mutex_);
    fail_sends_ = fail;
  }
  // While held, a write waits as one does on a socket that stopped taking bytes: until the hold
  // ends or the link is closed (the write then fails).
  void hold_writes(bool hold) { hold_.set(hold); }
  // Writes waiting on the hold now.
  std::size_t writes_waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }
  // Messages the desktop has taken off the link so far.
  std::size_t reads_taken() const {
    std::lock_guard lock(mutex_);
    return reads_taken_;
  }
  // Waits (in real time, for the worker's threads) until `done` holds; it is asked again after
  // each send and every few milliseconds, as it may look at more than the sent texts.
  bool wait_sent(const std::function<bool(const std::vector<std::string>&)>& done,
                 std::chrono::seconds limit = std::chrono::seconds(10)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The predicate runs without the lock: it may ask the link or the core.
    while (!done(sent())) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
  }

  // Desktop side.
  boost::asio::awaitable<RelayMessage> read() override {
    auto receiving = from_test_.receive();
    auto message = co_await std::move(receiving);
    if (!message) co_return RelayMessage{RelayMessage::Kind::Ended, {}, {}};
    {
      std::lock_guard lock(mutex_);
      ++reads_taken_;
      changed_.notify_all();
    }
    co_return std::move(*message);
  }
  boost::asio::awaitable<tenvora::Result<void>> send_text(std::string text) override {
    // A copy of its own: each copy remembers what it has seen.
    fw::WatchReceiver<bool> held = held_;
    if (held.get()) {
      {
        std::lock_guard lock(mutex_);
        ++waiting_;
        changed_.notify_all();
      }
      auto released = held.wait_for([](bool hold) { return !hold; });
      (void)co_await std::move(released);
      std::lock_guard lock(mutex_);
      --waiting_;
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    if (closed_ || fail_sends_) co_return tenvora::fail(tenvora::ErrorKind::Closed, "closed");
    sent_.push_back(std::move(text));
    changed_.notify_all();
    co_return tenvora::Result<void>();
  }
  boost::asio::awaitable<tenvora::Result<void>> send_pong(std::string payload) override {
    auto sending = send_text("pong:" + payload);
    auto sent = co_await std::move(sending);
    co_return sent;
  }
  void close() override {
    fw::Sender<RelayMessage> ending;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      ending = std::move(to_desktop_);
      changed_.notify_all();
    }
    ending = {};
    // A write waiting on the socket ends with it.
    hold_.set(false);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> sent_;
  bool closed_ = false;
  bool fail_sends_ = false;
  std::size_t waiting_ = 0;
  std::size_t reads_taken_ = 0;
  fw::WatchSender<bool> hold_;
  fw::WatchReceiver<bool> held_;
  fw::Sender<RelayMessage> to_desktop_;
  fw::Receiver<RelayMessage> from_test_;
};

// Answers each attempt from a script; once the script is used up, every status check passes and
// every connect opens a new link.
class FakeConnector final : public RelayConnector {
 public:
  struct Answer {
    tenvora::Result<void> status;
    tenvora::Result<void> connect;
  };

  void script(std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    for (auto& a : answers) script_.push_back(std::move(a));
  }
  std::size_t attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  std::vector<std::shared_ptr<FakeLink>> links() const {
    std::lock_guard lock(mutex_);
    return links_;
  }
  std::vector<std::string> capabilities() const {
    std::lock_guard lock(mutex_);
    return capabilities_;
  }
  bool wait_attempts(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return attempts_ >= n; });
  }
  std::shared_ptr<FakeLink> wait_link(std::size_t index,
                                      std::chrono::seconds limit = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return links_.size() > index; })) return nullptr;
    return links_[index];
  }

  boost::asio::awaitable<tenvora::Result<void>> route_status(
      const tenvora_remote::RemoteCore&, const std::string&,
      const std::string& capability) override {
    std::lock_guard lock(mutex_);
    ++attempts_;
    capabilities_.push_back(capability);
    changed_.notify_all();
    if (!script_.empty() && !script_.front().status) {
      auto failed = std::move(script_.front().status);
      script_.pop_front();
      co_return failed;
    }
    co_return tenvora::Result<void>();
  }

  boost::asio::awaitable<tenvora::Result<std::unique_ptr<RelayConnection>>> connect(
      const tenvora_remote::RemoteCore&, const std::string&, const std::string&) override {
    std::lock_guard lock(mutex_);
    if (!script_.empty()) {
      auto answer = std::move(script_.front());
      script_.pop_front();
      if (!answer.connect) co_return std::move(answer.connect).take_error();
    }
    // The desktop owns the link; the test keeps a second handle through a forwarding shell.
    auto link = std::make_shared<FakeLink>();
    links_.push_back(link);
    changed_.notify_all();
    co_return std::unique_ptr<RelayConnection>(std::make_unique<Shared>(link));
  }

 private:
  class Shared final : public RelayConnection {
   public:
    explicit Shared(std::shared_ptr<FakeLink> link) : link_(std::move(link)) {}
    boost::asio::awaitable<RelayMessage> read() override { return link_->read(); }
    boost::asio::awaitable<tenvora::Result<void>> send_text(std::string text) override {
      return link_->send_text(std::move(text));
    }
    boost::asio::awaitable<tenvora::Result<void>> send_pong(std::string payload) override {
      return link_->send_pong(std::move(payload));
    }
    void close() override { link_->close(); }

   private:
    std::shared_ptr<FakeLink> link_;
  };

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Answer> script_;
  std::size_t attempts_ = 0;
  std::vector<std::shared_ptr<FakeLink>> links_;
  std::vector<std::string> capabilities_;
};

}  // namespace transport_test
