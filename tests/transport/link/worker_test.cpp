#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote_transport/link/backoff.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "worker_fixture.hpp"

namespace transport_test {
namespace {

using namespace std::chrono_literals;
using tenvora::ErrorKind;
using tenvora_remote::protocol::RelayFrame;

std::string accepted(std::uint64_t sequence) {
  return R"({"v":1,"type":"relay.accepted","sequence":)" + std::to_string(sequence) + "}";
}
std::string relay_error(const std::string& code) {
  return R"({"v":1,"type":"relay.error","code":")" + code + "\"}";
}
std::string mobile_presence(bool online) {
  return std::string(R"({"v":1,"type":"relay.presence","role":"mobile","state":")") +
         (online ? "online" : "offline") + R"(","at":1})";
}
// A keychain whose reads wait until the test opens it, as a Secret Service waiting on an unlock
// prompt does.
class HangingKeychain final : public tenvora_remote::MemorySecretStore {
 public:
  tenvora::Result<std::optional<tenvora_remote::CapabilitySecret>> load_capability(
      std::string_view route_id) override {
    std::unique_lock lock(mutex_);
    ++reads_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    lock.unlock();
    return MemorySecretStore::load_capability(route_id);
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait_reads(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return reads_ >= count; });
  }
  int reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int reads_ = 0;
  bool open_ = false;
};

// Opens the keychain however the test ends, so the blocking pool can wind down.
struct OpensAtEnd {
  std::shared_ptr<HangingKeychain> keychain;
  ~OpensAtEnd() { keychain->open(); }
};

bool has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(WorkerFixture, TheFirstHeartbeatGoesOutAtOnceThenEveryPeriod) {
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->wait_sent([](auto& s) { return s.size() == 1; }));
  EXPECT_EQ(link->sent()[0], "tenvora.ping");
  link->deliver_text("tenvora.pong");
  advance(options->timing.heartbeat);
  ASSERT_TRUE(link->wait_sent([](auto& s) { return s.size() == 2; }));
  EXPECT_EQ(link->sent()[1], "tenvora.ping");
  EXPECT_FALSE(link->closed());
}

TEST_F(WorkerFixture, ARelayThatFallsSilentIsLeftWithinTwoPeriods) {
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->wait_sent([](auto& s) { return s.size() == 1; }));
  advance(options->timing.heartbeat);
  ASSERT_TRUE(link->wait_sent([](auto& s) { return s.size() == 2; }));
  EXPECT_FALSE(link->closed());
  advance(options->timing.heartbeat);
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->closed(); }));
  // Nothing showed the connection working, so the next attempt waits the first pause.
  advance(options->timing.pause_unit);
  EXPECT_TRUE(relay->wait_link(1));
}

TEST_F(WorkerFixture, FailedAttemptsPauseLongerEachTimeUpToTheCap) {
  std::vector<FakeConnector::Answer> failures;
  for (int i = 0; i < 7; ++i) failures.push_back({tenvora::fail("Relay status failed"), {}});
  relay->script(std::move(failures));
  start();
  std::size_t attempts = 1;
  for (std::uint32_t pause : {1u, 2u, 4u, 8u, 16u, 30u, 30u}) {
    ASSERT_TRUE(relay->wait_attempts(attempts));
    // A millisecond short of the pause: no new attempt yet.
    advance(options->timing.pause_unit * pause - 1ms);
    EXPECT_EQ(relay->attempts(), attempts) << pause;
    advance(1ms);
    ASSERT_TRUE(relay->wait_attempts(++attempts)) << pause;
  }
}

TEST_F(WorkerFixture, StoppingDuringAPauseEndsTheWorkerAtOnce) {
  relay->script({{tenvora::fail("Relay status failed"), {}}});
  start();
  ASSERT_TRUE(relay->wait_attempts(1));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  stop();
  EXPECT_TRUE(joined());
  EXPECT_EQ(relay->attempts(), 1u);
}

TEST_F(WorkerFixture, AKeychainReadPastItsLimitFailsTheAttemptWithTheGrowingPause) {
  auto hanging = std::make_shared<HangingKeychain>();
  const OpensAtEnd opens{hanging};
  keychain = hanging;
  ::setenv("TENVORA_REMOTE_TRACE", "", 1);
  testing::internal::CaptureStderr();
  start();
  ASSERT_TRUE(hanging->wait_reads(1));
  const auto limit = options->timing.capability_limit;
  const auto unit = options->timing.pause_unit;
  // Each wait is told by its deadline: the read's limit, then the pause after the failure.
  const auto wait_and_pass = [&](std::chrono::milliseconds wait) {
    ASSERT_TRUE(clock->wait_for_deadline(clock->now() + wait));
    clock->advance(wait);
  };
  wait_and_pass(limit);
  wait_and_pass(unit);
  // The next attempt waits on the read still running rather than starting another.
  wait_and_pass(limit);
  // Answered late, during the second pause (twice the first): the attempt after it takes the
  // answer.
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + 2 * unit));
  hanging->open();
  clock->advance(2 * unit - 1ms);
  EXPECT_EQ(relay->attempts(), 0u);
  advance(1ms);
  ASSERT_TRUE(relay->wait_attempts(1));
  EXPECT_TRUE(relay->wait_link(0));
  const std::string traced = testing::internal::GetCapturedStderr();
  ::unsetenv("TENVORA_REMOTE_TRACE");
  EXPECT_EQ(hanging->reads(), 1);
  std::size_t failures = 0;
  for (auto at = traced.find("connect_failed"); at != std::string::npos;
       at = traced.find("connect_failed", at + 1))
    ++failures;
  EXPECT_EQ(failures, 2u) << traced;
}

TEST_F(WorkerFixture, StoppingDuringAKeychainReadEndsTheWorkerAtOnce) {
  auto hanging = std::make_shared<HangingKeychain>();
  const OpensAtEnd opens{hanging};
  keychain = hanging;
  start();
  ASSERT_TRUE(hanging->wait_reads(1));
  stop();
  EXPECT_TRUE(joined(5s)) << "the worker waited for the keychain";
  EXPECT_EQ(relay->attempts(), 0u);
}

TEST_F(WorkerFixture, VerdictsThatForgetTheRouteAndThoseThatKeepIt) {
  struct Case {
    const char* name;
    std::function<void(WorkerFixture&)> act;
    bool forgets;
  };
  const auto on_link = [](std::string text) {
    return [text](WorkerFixture& f) {
      auto link = f.relay->wait_link(0);
      ASSERT_TRUE(link);
      link->deliver_text(text);
    };
  };
  const auto close_with = [](std::optional<std::uint16_t> code) {
    return [code](WorkerFixture& f) {
      auto link = f.relay->wait_link(0);
      ASSERT_TRUE(link);
      link->deliver(RelayMessage{RelayMessage::Kind::Close, "", code});
    };
  };
  const auto status = [](tenvora::Error error) {
    return [error](WorkerFixture& f) { f.relay->script({{error, {}}}); };
  };
  const Case cases[] = {
      {"status revoked", status(tenvora::fail(ErrorKind::Revoked, "relay_capability_revoked")),
       true},
      {"status expired", status(tenvora::fail(ErrorKind::HistoryExpired, "route_history_expired")),
       true},
      {"status failed", status(tenvora::fail(ErrorKind::Unreachable, "Relay status failed")),
       false},
      {"close 4003", close_with(4003), true},
      {"close 1000", close_with(1000), false},
      {"close without code", close_with(std::nullopt), false},
      {"relay error revoked", on_link(relay_error("capability_revoked")), true},
      {"relay error expired", on_link(relay_error("route_history_expired")), true},
      {"relay error other", on_link(relay_error("rate_limited")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerFixture* f = this;
    f->reset_for_case();
    const bool scripted_status = std::string(c.name).rfind("status", 0) == 0;
    if (scripted_status) c.act(*f);
    f->start();
    if (!scripted_status) c.act(*f);
    if (c.forgets) {
      EXPECT_TRUE(f->joined());
      EXPECT_FALSE(f->core->device(f->route).ok());
    } else {
      ASSERT_TRUE(f->clock->wait_for_sleepers(1));
      EXPECT_TRUE(f->core->device(f->route).ok());
      f->stop();
      EXPECT_TRUE(f->joined());
    }
  }
}

TEST_F(WorkerFixture, PendingFramesGoOneAtATimeAndLeaveOnlyWhenReleased) {
  phone_has_spoken();
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  // The acknowledgement goes alone only while nothing waits to be sent; queued earlier, frame 1
  // would carry it.
  ASSERT_TRUE(link->wait_sent([](auto& s) { return s.size() == 2; }));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(queue(tenvora_remote::protocol::TaskCompleted{"task-" + std::to_string(i)}));
  }
  // ping, the acknowledgement of the phone's first frame, frame 1
  ASSERT_TRUE(link->wait_sent([](auto& s) { return s.size() == 3; }));
  link->deliver_text(accepted(1));
  ASSERT_TRUE(link->wait_sent([](auto& s) { return s.size() == 4; }));
  EXPECT_EQ(device().pending.size(), 2u);
  // The phone has both: everything up to 3 is released, nothing more is sent.
  link->deliver_text(phone_frame(2, 3, tenvora_remote::protocol::TaskCancel{"task-0"}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return device().pending.empty(); }));
  const auto events = events_sent(*link);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, tenvora_remote::protocol::EventPayload(
                                   tenvora_remote::protocol::TaskCompleted{"task-0"}));
}

// The relay's acceptance releases the frame at once and the next goes out without a save of its
// own; the release reaches the file after the short delay, or with the worker's end.
TEST_F(WorkerFixture, ReleasesAreSavedAfterTheDelayOrAtTheEnd) {
  phone_has_spoken();
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->wait_sent([](auto& s) { return s.size() == 2; }));
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(queue(tenvora_remote::protocol::TaskCompleted{"task-" + std::to_string(i)}));
  ASSERT_TRUE(link->wait_sent([](auto& s) { return s.size() == 3; }));
  const auto saved_pending = [&] { return (**core->state_store()->load()).devices[0].pending; };
  const auto saves = core->saves();
  link->deliver_text(accepted(1));
  ASSERT_TRUE(link->wait_sent([](auto& s) { return s.size() == 4; }));
  EXPECT_EQ(device().pending.size(), 2u);
  EXPECT_EQ(core->saves(), saves);
  EXPECT_EQ(saved_pending().size(), 3u);
  EXPECT_TRUE(core->has_unsaved());
  advance(options->timing.release_save_delay);
  ASSERT_TRUE(remote_test::eventually([&] { return !core->has_unsaved(); }));
  EXPECT_EQ(core->saves(), saves + 1);
  EXPECT_EQ(saved_pending().size(), 2u);

  link->deliver_text(accepted(2));
  ASSERT_TRUE(link->wait_sent([](auto& s) { return s.size() == 5; }));
  EXPECT_EQ(saved_pending().size(), 2u);
  stop();
  ASSERT_TRUE(joined());
  EXPECT_FALSE(core->has_unsaved());
  EXPECT_EQ(saved_pending().size(), 1u);
}

// A sender waiting while the phone is away is woken by its return, not by its next look.
TEST_F(WorkerFixture, ASenderWaitingForThePhoneGoesWhenItComesBack) {
  phone_has_spoken();
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->wait_sent([](auto& s) { return s.size() == 2; }));
  auto sent = queue_reliably(tenvora_remote::protocol::TaskCompleted{"task-0"});
  // The worker's wait and the sender's.
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_TRUE(device().pending.empty());
  link->deliver_text(mobile_presence(true));
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_TRUE(sent.get());
  ASSERT_TRUE(link->wait_sent([](auto& s) { return s.size() == 3; }));
  const auto events = events_sent(*link);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, tenvora_remote::protocol::EventPayload(
                                   tenvora_remote::protocol::TaskCompleted{"task-0"}));
}

TEST_F(WorkerFixture, ThePhonesPresenceMarksTheRouteConnected) {
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  link->deliver_text(mobile_presence(true));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return core->is_connected(route); }));
  link->deliver_text(mobile_presence(false));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return !core->is_connected(route); }));
}

TEST_F(WorkerFixture, PhoneFramesAreRoutedOnceAndAcknowledged) {
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  link->deliver_text(phone_frame(1, 0, tenvora_remote::protocol::TaskCancel{"t-1"}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return device().last_incoming_sequence == 1; }));
  // The first frame taught the desktop the phone's key: it tells the phone who it is and that it
  // is online, and those frames carry the acknowledgement.
  ASSERT_TRUE(link->wait_sent([&](auto&) { return events_sent(*link).size() == 1; }));
  auto first = events_sent(*link);
  EXPECT_EQ(first[0].payload.event_type(), "device.metadata");
  link->deliver_text(accepted(1));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return events_sent(*link).size() == 2; }));
  EXPECT_EQ(events_sent(*link)[1].payload.event_type(), "device.online");

  link->deliver_text(phone_frame(1, 0, tenvora_remote::protocol::TaskCancel{"t-1"}));  // again
  link->deliver_text(phone_frame(2, 2, tenvora_remote::protocol::TaskCancel{"t-2"}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return device().last_incoming_sequence == 2; }));
  // Nothing is pending any more, so the second frame is acknowledged on its own.
  const std::string ack2 = R"({"v":1,"type":"relay.ack","ack":2})";
  ASSERT_TRUE(link->wait_sent([&](auto& s) { return has(s, ack2); }));
  EXPECT_EQ(routed(), (std::vector<std::string>{"task.cancel", "task.cancel"}));
  EXPECT_TRUE(device().pending.empty());
}

// The phone's first frame fails on the desktop after its key was learnt: when it comes again it
// is still the first frame counted, and the desktop still tells the phone it is online.
TEST_F(WorkerFixture, AFirstFrameThatFailedStillBringsThePresenceWhenItComesAgain) {
  auto failures = std::make_shared<std::atomic<int>>(1);
  router = [failures](tenvora_remote_transport::RouteContext&,
                      const tenvora_remote::protocol::RemoteEvent&)
      -> boost::asio::awaitable<tenvora::Result<void>> {
    if (failures->fetch_sub(1) > 0) co_return tenvora::fail("disk full");
    co_return tenvora::Result<void>();
  };
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  link->deliver_text(phone_frame(1, 0, tenvora_remote::protocol::TaskCancel{"t-1"}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->closed(); }));
  EXPECT_EQ(device().last_incoming_sequence, 0u);
  advance(options->timing.pause_unit);
  auto again = relay->wait_link(1);
  ASSERT_TRUE(again);
  again->deliver_text(phone_frame(1, 0, tenvora_remote::protocol::TaskCancel{"t-1"}));
  ASSERT_TRUE(again->wait_sent([&](auto&) { return device().last_incoming_sequence == 1; }));
  // Its name went out at the connect; its presence waits behind it.
  ASSERT_TRUE(again->wait_sent([&](auto&) { return events_sent(*again).size() == 1; }));
  again->deliver_text(accepted(1));
  ASSERT_TRUE(again->wait_sent([&](auto&) { return events_sent(*again).size() == 2; }))
      << "nothing followed the desktop's name";
  const auto events = events_sent(*again);
  EXPECT_EQ(events[0].payload.event_type(), "device.metadata");
  EXPECT_EQ(events[1].payload.event_type(), "device.online");
}

// An answer the desktop cannot build (an event past the size limit, say) would fail again each
// time the frame came back: the frame is counted and acknowledged like a refused one.
TEST_F(WorkerFixture, AnEventWhoseAnswerCannotBeBuiltIsCountedNotRetriedForEver) {
  router = [](tenvora_remote_transport::RouteContext&, const tenvora_remote::protocol::RemoteEvent&)
      -> boost::asio::awaitable<tenvora::Result<void>> {
    co_return tenvora::fail(tenvora::ErrorKind::Invalid, "Remote event is too large");
  };
  phone_has_spoken();
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  link->deliver_text(phone_frame(2, 0, tenvora_remote::protocol::TaskCancel{"t-1"}));
  const std::string ack2 = R"({"v":1,"type":"relay.ack","ack":2})";
  ASSERT_TRUE(link->wait_sent([&](auto& s) { return has(s, ack2) || link->closed(); }));
  EXPECT_EQ(device().last_incoming_sequence, 2u);
  EXPECT_FALSE(link->closed());
}

TEST_F(WorkerFixture, ARefusedEventIsCountedAndAcknowledgedNotRetriedForEver) {
  refused_types = {"task.cancel"};
  phone_has_spoken();
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  link->deliver_text(phone_frame(2, 0, tenvora_remote::protocol::TaskCancel{"t-1"}));
  const std::string ack2 = R"({"v":1,"type":"relay.ack","ack":2})";
  ASSERT_TRUE(link->wait_sent([&](auto& s) { return has(s, ack2); }));
  EXPECT_EQ(device().last_incoming_sequence, 2u);
  EXPECT_TRUE(routed().empty());
  EXPECT_FALSE(link->closed());
}

TEST_F(WorkerFixture, AGapLeavesTheFrameUncountedAndTheConnection) {
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  link->deliver_text(phone_frame(2, 0, tenvora_remote::protocol::TaskCancel{"t-2"}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->closed(); }));
  EXPECT_EQ(device().last_incoming_sequence, 0u);
  EXPECT_TRUE(routed().empty());
}

TEST_F(WorkerFixture, ASequenceGapFromTheRelayKeepsTheRouteAndTriesAgainAfterTheLongestPause) {
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  link->deliver_text(relay_error("sequence_gap"));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->closed(); }));
  advance(options->timing.pause_unit * tenvora_remote_transport::Backoff::kMaxSeconds - 1ms);
  EXPECT_EQ(relay->attempts(), 1u);
  advance(1ms);
  EXPECT_TRUE(relay->wait_link(1));
  EXPECT_TRUE(core->device(route).ok());
}

TEST_F(WorkerFixture, AfterALiveConnectionTheNextAttemptWaitsOneUnit) {
  std::vector<FakeConnector::Answer> failures;
  for (int i = 0; i < 4; ++i) failures.push_back({tenvora::fail("Relay status failed"), {}});
  relay->script(std::move(failures));
  start();
  for (std::uint32_t pause : {1u, 2u, 4u, 8u}) {
    // The pause itself, not a limit of the attempt before it.
    const auto wait = options->timing.pause_unit * pause;
    ASSERT_TRUE(clock->wait_for_deadline(clock->now() + wait));
    clock->advance(wait);
  }
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  link->deliver_text("tenvora.pong");
  link->deliver(RelayMessage{RelayMessage::Kind::Ended, {}, {}});
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->closed(); }));
  advance(options->timing.pause_unit);
  EXPECT_TRUE(relay->wait_link(1));
}

// A job of an earlier worker is still unwinding when this worker starts, so its open task is not
// among the tasks cut short; it then ends without ending its record. The next recovery pass
// finds the record without a job and reports it, rather than leaving it open for the worker's
// whole life.
TEST_F(WorkerFixture, AnOpenTaskWhoseJobEndsAfterTheStartIsReportedAtTheNextRecovery) {
  phone_has_spoken();
  tenvora_remote::PersistedRemoteTask record;
  record.route_id = route;
  record.task_id = "t-late";
  record.remote_session_id = "phone-session";
  record.local_session_id = "conv-late";
  record.created_at_ms = 1'700'000'000'000;
  state().tasks.push_back(record);
  auto unwinding = std::make_optional(live_jobs->enter(route, "phone-session", "t-late"));
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->wait_sent([](auto& s) { return has(s, "tenvora.ping"); }));
  EXPECT_TRUE(events_sent(*link).empty());

  unwinding.reset();
  ASSERT_TRUE(queue(tenvora_remote::protocol::MessageDelta{"t1", "s1", "a frame to release"}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return events_sent(*link).size() == 1; }));
  link->deliver_text(accepted(device().last_relay_accepted_sequence + 1));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return events_sent(*link).size() == 2; }));
  const auto report = events_sent(*link)[1];
  const auto* failed = std::get_if<tenvora_remote::protocol::TaskFailed>(&report.payload.value);
  ASSERT_NE(failed, nullptr) << report.payload.event_type();
  EXPECT_EQ(failed->task_id, "t-late");
  EXPECT_EQ(failed->error_code, "desktop_restarted");
  auto state = core->lock_state();
  ASSERT_TRUE(state);
  EXPECT_TRUE((*state)->persisted.tasks.at(0).completed);
}

}  // namespace
}  // namespace transport_test
