#pragma once

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fake_relay.hpp"
#include "framework/async/clock.hpp"
#include "framework/runtime.hpp"
#include "phone_side.hpp"
#include "support/test_app.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/route_worker.hpp"

namespace transport_test {

using namespace protocol_test;

// One paired phone whose worker runs on a real runtime, against a scripted relay and a manual
// clock: the test plays the phone and the relay and moves time itself.
// The remote core the worker runs on, over the given stores.
std::shared_ptr<tenvora_remote::RemoteCore> make_test_core(
    std::shared_ptr<tenvora_remote::RemoteStateStore> store,
    std::shared_ptr<tenvora_remote::SecretStore> secrets,
    const tenvora_remote::PersistedRemoteState& state, tenvora_remote::RemoteCoreLinks links);

class WorkerFixture : public ::testing::Test {
 public:
  WorkerFixture();
  ~WorkerFixture() override;

  // The state the worker starts from; change it before start().
  tenvora_remote::PersistedRemoteState& state() { return initial_; }
  // The phone has sent its first frame before and was told this desktop's name: nothing is
  // queued at connect, and its next frame is number 2.
  void phone_has_spoken();
  void start();
  void stop();
  // Back to a fresh phone and relay, for table tests that run one worker per row.
  void reset_for_case();
  // Queues a desktop event from another task, as a job would.
  bool queue(tenvora_remote::protocol::EventPayload payload);
  // Queues a desktop event reliably from another task: once the phone is online.
  std::future<tenvora::Result<void>> queue_reliably(tenvora_remote::protocol::EventPayload payload);
  // Waits until the worker has ended (it holds the route for as long as it runs).
  bool joined(std::chrono::seconds limit = std::chrono::seconds(20));

  tenvora_remote::PersistedDevice device();
  std::vector<std::string> routed() const;
  // A phone frame sealed for this desktop, as relay text.
  std::string phone_frame(std::uint64_t sequence, std::uint64_t ack,
                          tenvora_remote::protocol::EventPayload payload);
  // The desktop events in the frames a link carried, opened as the phone would.
  std::vector<tenvora_remote::protocol::RemoteEvent> events_sent(const FakeLink& link);
  // The same for relay texts, each sequence once across calls sharing `seen`.
  std::vector<tenvora_remote::protocol::RemoteEvent> events_in(
      const std::vector<std::string>& texts, std::set<std::uint64_t>& seen);
  // Lets the worker reach its next wait, then moves time on.
  void advance(std::chrono::milliseconds by, std::size_t sleepers = 1);

  // Where the core saves; set before start() (a store in memory otherwise).
  std::shared_ptr<tenvora_remote::RemoteStateStore> store;
  std::shared_ptr<fw::ManualClock> clock = std::make_shared<fw::ManualClock>();
  std::shared_ptr<FakeConnector> relay = std::make_shared<FakeConnector>();
  // The keychain the worker reads; start() puts the route's capability into it.
  std::shared_ptr<tenvora_remote::MemorySecretStore> keychain =
      std::make_shared<tenvora_remote::MemorySecretStore>();
  TestPhone phone = make_phone();
  std::string route = route_id();
  std::shared_ptr<tenvora_remote::RemoteCore> core;
  // Refuses the events the test names; records the rest.
  std::vector<std::string> refused_types;
  // When set before start(), routes the events instead.
  tenvora_remote_transport::Router router;
  // The process's running jobs, which the worker is started with.
  std::shared_ptr<tenvora_remote_transport::LiveJobs> live_jobs =
      std::make_shared<tenvora_remote_transport::LiveJobs>();
  std::shared_ptr<tenvora_remote_transport::TransportOptions> options;

 private:
  remote_test::TestApp app_;
  fw::Runtime runtime_{2, 2};
  tenvora_remote::PersistedRemoteState initial_;
  mutable std::mutex routed_mutex_;
  std::vector<std::string> routed_;
  std::unique_ptr<tenvora_remote::RouteWorkerHandle> handle_;
};

// Counts each task's "task.failed" among `events` into `failures`, by task id.
void count_task_failures(const std::vector<tenvora_remote::protocol::RemoteEvent>& events,
                         std::map<std::string, int>& failures);

}  // namespace transport_test
