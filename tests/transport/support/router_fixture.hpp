#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/async/clock.hpp"
#include "framework/runtime.hpp"
#include "phone_side.hpp"
#include "support/test_app.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote/state/state_store.hpp"
#include "tenvora_remote_transport/jobs/sidecar_task.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"
#include "tenvora_remote_transport/router/event_router.hpp"

namespace transport_test {

using namespace protocol_test;

// A scripted turn on the agent server: it records what it was given and the commands it acted
// on, and ends when the test says so (or on an interrupt).
class FakeTurns {
 public:
  struct Script {
    // Reads its commands from the start; otherwise only once serve() is called.
    bool serving = true;
    // Takes answers but never replies to them.
    bool silent = false;
    // What it replies to the answers it takes.
    tenvora::Result<void> reply;
  };

  FakeTurns();
  ~FakeTurns();
  FakeTurns(const FakeTurns&) = delete;
  FakeTurns& operator=(const FakeTurns&) = delete;

  Script script;

  tenvora_remote_transport::SidecarTurn turn();
  std::vector<tenvora_remote_transport::SidecarTask> started() const;
  // What each turn acted on: "interrupt", "approval <id> <decision>", "directory <id> <granted>",
  // "question <id> <answer>", "plan <id> <approved> <feedback>"; an answer withdrawn before the
  // turn took it shows as "void <kind> <id>".
  std::vector<std::string> seen() const;
  // Lets a held turn read its commands.
  void serve(const std::string& task_id);
  // Ends the turn with this result.
  void finish(const std::string& task_id, tenvora::Result<void> result = {});
  // Waits (in real time) until the turn of the task has started.
  bool wait_started(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(10));
  bool wait_seen(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(10));

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// remote.json in a folder, with saves that fail on demand.
class FlakyStore final : public tenvora_remote::RemoteStateStore {
 public:
  explicit FlakyStore(std::filesystem::path path) : file_(std::move(path)) {}
  tenvora::Result<std::optional<tenvora_remote::PersistedRemoteState>> load() override {
    return file_.load();
  }
  tenvora::Result<void> save(const tenvora_remote::PersistedRemoteState& state) override {
    if (failing > 0) {
      --failing;
      return tenvora::fail("disk full");
    }
    return file_.save(state);
  }
  std::atomic<int> failing = 0;

 private:
  tenvora_remote::FileRemoteStateStore file_;
};

// The router on a real runtime, over a state file in a folder of its own and a manual clock; the
// test plays the phone by handing the router opened events and opens what it queued.
class RouterFixture : public ::testing::Test {
 public:
  RouterFixture();
  ~RouterFixture() override;

  tenvora_remote::PersistedRemoteState& state() { return initial_; }
  void start();

  // One event on the phone's session, as the worker hands it over; waits for the dispatch.
  tenvora::Result<void> dispatch(tenvora_remote::protocol::EventPayload payload);
  // The same without waiting, for dispatches that wait on the clock.
  std::future<tenvora::Result<void>> dispatch_async(tenvora_remote::protocol::EventPayload payload);

  // The desktop events queued for the phone so far, released ones included, opened as the phone
  // would.
  std::vector<tenvora_remote::protocol::RemoteEvent> sent();
  // The relay accepts every frame waiting, as on a healthy link.
  void accept_all();
  std::vector<std::string> sent_types();
  std::vector<tenvora_remote::PersistedRemoteTask> tasks();
  tenvora_remote::PersistedRemoteTask task(const std::string& task_id);
  bool busy();
  bool connected();
  // Waits (in real time) until `done` holds.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::seconds limit = std::chrono::seconds(10));
  // Lets a dispatch reach its wait, then moves time on.
  void advance(std::chrono::milliseconds by, std::size_t sleepers = 1);

  std::size_t live_jobs() const { return local_tasks_.size(); }
  // Drops the table of live jobs, as a worker that ends does: every job's channel closes. Only
  // while no dispatch runs.
  void drop_job_handles() { local_tasks_.clear(); }
  boost::asio::any_io_executor executor() { return runtime_.executor(); }
  // Jobs still running, whether or not the table holds them.
  const tenvora_remote_transport::LiveJobs& running() const { return *live_; }

  std::filesystem::path folder;
  std::shared_ptr<fw::ManualClock> clock = std::make_shared<fw::ManualClock>();
  TestPhone phone = make_phone();
  std::string route = route_id();
  std::string session = "phone-session";
  std::shared_ptr<tenvora_remote::SecretStore> secrets;
  std::shared_ptr<FlakyStore> store;
  std::shared_ptr<tenvora_remote::RemoteCore> core;
  FakeTurns turns;
  // Where continued conversations are delivered and followed; none: the core's agent server.
  tenvora_remote_transport::ConversationSidecarSource sidecars;
  tenvora_remote_transport::TransportTiming timing;

 private:
  boost::asio::awaitable<tenvora::Result<void>> run(tenvora_remote::protocol::RemoteEvent event);

  remote_test::TestApp app_;
  fw::Runtime runtime_{3, 2};
  tenvora_remote::PersistedRemoteState initial_;
  tenvora_remote_transport::Router router_;
  tenvora_remote_transport::LocalTasks local_tasks_;
  std::shared_ptr<tenvora_remote_transport::LiveJobs> live_ =
      std::make_shared<tenvora_remote_transport::LiveJobs>();
  std::shared_ptr<tenvora_remote_transport::WakeRegistry> wakes_ =
      std::make_shared<tenvora_remote_transport::WakeRegistry>();
  std::shared_ptr<bool> marked_ = std::make_shared<bool>(false);
  std::map<std::uint64_t, tenvora_remote::protocol::RemoteEvent> queued_;
};

}  // namespace transport_test
