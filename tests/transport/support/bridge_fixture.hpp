#pragma once

#include <gtest/gtest.h>

#include <thread>

#include <atomic>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/async/channel.hpp"
#include "framework/async/clock.hpp"
#include "framework/async/oneshot.hpp"
#include "framework/runtime.hpp"
#include "phone_side.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/jobs/session_bridge.hpp"

namespace bridge_test {

using namespace protocol_test;

// A future needs a value it can make before the work ends.
template <typename T>
boost::asio::awaitable<std::optional<T>> optional_of(boost::asio::awaitable<T> work) {
  auto value = co_await std::move(work);
  co_return std::optional<T>(std::move(value));
}
using namespace tenvora_remote_transport;

// The agent server's end of one session socket, played by the test.
class FakeSidecar {
 public:
  FakeSidecar();

  // Test side.
  void say(std::string text);
  void send(tenvora::Result<fw::net::WsEvent> event);
  // The stream ends: the desktop's next read finds it closed.
  void end();
  void fail_writes(bool fail);
  // Writes wait until they are given up.
  void stall_writes();
  std::vector<std::string> written() const;
  // Waits in real time for the bridge's threads until `count` texts were written.
  bool wait_written(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) const;

  // The desktop's side of it.
  std::unique_ptr<SidecarSession> session();

 private:
  class Session;
  fw::Sender<tenvora::Result<fw::net::WsEvent>> to_desktop_;
  std::shared_ptr<fw::Receiver<tenvora::Result<fw::net::WsEvent>>> inbox_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> written_;
  bool fail_writes_ = false;
  bool stall_writes_ = false;
  fw::Sender<int> stall_sender_;
  std::shared_ptr<fw::Receiver<int>> stall_;
};

// The pending frames' sequences of each save of the state, in the order of the saves.
struct SaveLog {
  std::mutex mutex;
  std::vector<std::vector<std::uint64_t>> pending;
};

// A phone task of a paired phone whose events are opened as the phone would; the core keeps its
// state in memory and every wait of the bridge runs on a manual clock.
class BridgeFixture : public ::testing::Test {
 public:
  BridgeFixture();
  ~BridgeFixture() override;

  // Starts the turn; the opener hands out the fake socket unless the test replaced it.
  void start(std::string content = "hello");
  // The call's result, once it ended.
  std::optional<tenvora::Result<void>> result(
      std::chrono::seconds limit = std::chrono::seconds(10));
  // Every event the phone got so far, waiting for at least `count`.
  std::vector<tenvora_remote::protocol::RemoteEvent> events(std::size_t count = 0);
  std::vector<std::string> event_types(std::size_t count = 0);
  // The pending sequences written by each save since the start, oldest save first.
  std::vector<std::vector<std::uint64_t>> saved_pending() const;
  tenvora_remote::PersistedRemoteTask record();
  // Changes the task record as another party would.
  void change_record(const std::function<void(tenvora_remote::PersistedRemoteTask&)>& change);

  // Sends a command to the job; the reply's receiver, to await with reply_of.
  fw::OneShotReceiver<tenvora::Result<void>> command(LocalCommand command);
  tenvora::Result<tenvora::Result<void>> reply_of(
      fw::OneShotReceiver<tenvora::Result<void>>& receiver);
  void close_commands() { handle_ = {}; }

  // Lets the bridge reach `sleepers` waits, then moves time on.
  void advance(std::chrono::milliseconds by, std::size_t sleepers = 1);
  std::uint64_t now_ms() const;

  template <typename T>
  T run(boost::asio::awaitable<T> work) {
    auto done = boost::asio::co_spawn(boost::asio::make_strand(runtime_.executor()),
                                      optional_of(std::move(work)), boost::asio::use_future);
    return std::move(*done.get());
  }

  std::shared_ptr<fw::ManualClock> clock =
      std::make_shared<fw::ManualClock>(std::chrono::system_clock::now());
  TestPhone phone = make_phone();
  std::string route = route_id();
  std::shared_ptr<FakeSidecar> sidecar = std::make_shared<FakeSidecar>();
  std::shared_ptr<tenvora_remote::RemoteCore> core;
  SessionBridgeOptions options;
  std::shared_ptr<tenvora_remote_transport::WakeRegistry> wakes =
      std::make_shared<tenvora_remote_transport::WakeRegistry>();
  SidecarTask task;
  std::vector<tenvora_remote::protocol::ArtifactCreated> artifacts;
  std::atomic<int> publish_calls{0};
  std::string sidecar_url = "ws://127.0.0.1:9";
  std::string sidecar_token = std::string(64, 'a');

 protected:
  fw::Runtime runtime_{2, 2};

 private:
  LocalTaskHandle handle_;
  LocalTaskReceiver receiver_;
  std::future<std::optional<tenvora::Result<void>>> ended_;
  void relay_once();

  std::mutex relay_mutex_;
  std::mutex seen_mutex_;
  std::vector<tenvora_remote::protocol::RemoteEvent> seen_;
  std::atomic<bool> relaying_ = false;
  std::thread relay_;
  std::shared_ptr<SaveLog> saves_ = std::make_shared<SaveLog>();
};

}  // namespace bridge_test
