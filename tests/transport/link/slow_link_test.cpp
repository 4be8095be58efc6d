#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote_transport/link/late_answer.hpp"
#include "worker_fixture.hpp"

// The worker on links that stop taking bytes or on which it falls behind: a write never holds it
// past the silence limit or a stop, and its own delays are never taken for the link's silence.
namespace transport_test {
namespace {

using namespace std::chrono_literals;
using tenvora_remote::protocol::MessageDelta;
using tenvora_remote::protocol::RelayFrame;
using tenvora_remote::protocol::RemoteEvent;
using tenvora_remote::protocol::TaskCreate;

bool went_out(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool has_frame(const std::vector<std::string>& texts) {
  for (const auto& text : texts) {
    auto frame = RelayFrame::decode(text);
    if (frame && std::holds_alternative<RelayFrame::Ciphertext>(frame->value)) return true;
  }
  return false;
}

TEST(WriteDeadline, AWriteGetsAHeartbeatOfItsOwnAndNeverMoreThanTheSilenceLimit) {
  tenvora_remote_transport::TransportTiming timing;
  timing.heartbeat = 20s;
  const fw::Clock::time_point t0{};
  struct Case {
    const char* what;
    std::chrono::seconds started;
    std::chrono::seconds heard;
    std::chrono::seconds deadline;
  };
  const Case cases[] = {
      {"heard just before: the silence limit from then", 1s, 0s, 40s},
      {"heard long before: one heartbeat of its own", 39s, 0s, 59s},
      {"heard while writing: at most the silence limit from the start", 0s, 30s, 40s},
      {"heard halfway: the silence limit from then", 10s, 5s, 45s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timing.write_deadline(t0 + c.started, t0 + c.heard), t0 + c.deadline) << c.what;
  }
}

class SlowLink : public WorkerFixture {
 protected:
  // The connection is up, its first heartbeat out, and the phone has spoken before.
  std::shared_ptr<FakeLink> connected() {
    phone_has_spoken();
    start();
    auto link = relay->wait_link(0);
    if (!link) return nullptr;
    if (!link->wait_sent([](auto& s) { return went_out(s, "tenvora.ping"); })) return nullptr;
    return link;
  }
};

// A relay that stops reading mid-frame: the frame's write never ends on its own, yet the worker
// drops the connection once it has heard nothing for the silence limit, and sends the frame again
// on the next one.
TEST_F(SlowLink, AWriteTheRelayNeverTakesIsGivenUpAtTheSilenceLimit) {
  auto link = connected();
  ASSERT_TRUE(link);
  const auto connected_at = clock->now();
  link->hold_writes(true);
  ASSERT_TRUE(queue(MessageDelta{"t1", "s1", "a reply the relay never takes"}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->writes_waiting() == 1; }));
  const auto limit = connected_at + options->timing.silence_limit();
  ASSERT_TRUE(clock->wait_for_deadline(limit));
  clock->advance(limit - clock->now() - 1ms);
  EXPECT_FALSE(link->closed());
  clock->advance(1ms);
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->closed(); }));

  // Nothing showed the connection working: the first pause, then the frame again.
  advance(options->timing.pause_unit);
  auto next = relay->wait_link(1);
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->wait_sent([](auto& s) { return has_frame(s); }));
  EXPECT_EQ(device().pending.size(), 1u);
}

// Remote access switched off while a write hangs: the worker ends at once, without waiting for
// the socket or the silence limit.
TEST_F(SlowLink, StoppingDuringAWriteEndsTheWorkerAtOnce) {
  auto link = connected();
  ASSERT_TRUE(link);
  link->hold_writes(true);
  ASSERT_TRUE(queue(MessageDelta{"t1", "s1", "a reply the relay never takes"}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->writes_waiting() == 1; }));
  stop();
  EXPECT_TRUE(joined(5s));
  EXPECT_TRUE(link->closed());
  EXPECT_EQ(relay->attempts(), 1u);
}

// The router keeps the worker busy for longer than the silence limit while the relay goes on
// answering: the link is judged by when its messages arrived, so the connection stays.
TEST_F(SlowLink, AWorkerHeldUpByItsOwnWorkDoesNotTakeTheDelayForSilence) {
  const auto busy_for = tenvora_remote_transport::TransportTiming{}.silence_limit();
  router = [this, busy_for](tenvora_remote_transport::RouteContext&,
                            const RemoteEvent&) -> boost::asio::awaitable<tenvora::Result<void>> {
    auto working = clock->sleep_for(busy_for + 5s);
    co_await std::move(working);
    co_return tenvora::Result<void>();
  };
  auto link = connected();
  ASSERT_TRUE(link);
  std::size_t taken = link->reads_taken();
  const auto routed_at = clock->now();
  link->deliver_text(phone_frame(2, 0, TaskCreate{"t1", "slow work"}));
  ASSERT_TRUE(clock->wait_for_deadline(routed_at + busy_for + 5s));
  taken += 1;
  // The relay answers every 20 seconds while the worker is busy; only its reader takes them.
  for (int i = 0; i < 2; ++i) {
    clock->advance(20s);
    link->deliver_text("tenvora.pong");
    taken += 1;
    ASSERT_TRUE(link->wait_sent([&](auto&) { return link->reads_taken() == taken; }));
  }
  clock->advance(5s);
  // The frame is counted and acknowledged, and the heartbeat it held back goes out late, all on
  // the same connection.
  const auto pings = [](const std::vector<std::string>& texts) {
    return std::count(texts.begin(), texts.end(), std::string("tenvora.ping"));
  };
  ASSERT_TRUE(link->wait_sent([&](auto& s) { return pings(s) == 2; })) << link->closed();
  EXPECT_TRUE(went_out(link->sent(), R"({"v":1,"type":"relay.ack","ack":2})"));
  EXPECT_FALSE(link->closed());
  EXPECT_EQ(device().last_incoming_sequence, 2u);
  EXPECT_EQ(relay->attempts(), 1u);
}

// The relay stops reading this connection but goes on delivering the phone's frames: they are
// handled and counted, yet nothing answers the desktop's heartbeats, and the connection is left
// at the silence limit as a silent one is.
TEST_F(SlowLink, ARelayThatOnlyDeliversThePhonesFramesIsLeftAtTheSilenceLimit) {
  auto link = connected();
  ASSERT_TRUE(link);
  const auto connected_at = clock->now();
  const auto limit = options->timing.silence_limit();
  for (std::uint64_t sequence = 2; clock->now() + 10s < connected_at + limit; ++sequence) {
    advance(10s);
    link->deliver_text(phone_frame(sequence, 0, TaskCreate{"t" + std::to_string(sequence), "go"}));
    ASSERT_TRUE(
        link->wait_sent([&](auto&) { return device().last_incoming_sequence == sequence; }));
  }
  EXPECT_FALSE(link->closed());
  ASSERT_TRUE(clock->wait_for_deadline(connected_at + limit));
  clock->advance(connected_at + limit - clock->now());
  EXPECT_TRUE(link->wait_sent([&](auto&) { return link->closed(); }));
}

// The relay answers every heartbeat but neither accepts nor refuses the frame in flight: the
// connection is left once the frame has waited the silence limit, and the next one sends the
// frame again first.
TEST_F(SlowLink, AFrameTheRelayNeverAcceptsIsSentAgainOnTheNextConnection) {
  auto link = connected();
  ASSERT_TRUE(link);
  ASSERT_TRUE(queue(MessageDelta{"t1", "s1", "a frame the relay keeps"}));
  ASSERT_TRUE(link->wait_sent([](auto& s) { return has_frame(s); }));
  const std::string frame_text = link->sent().back();
  const auto sent_at = clock->now();
  std::size_t taken = link->reads_taken();
  while (clock->now() + options->timing.heartbeat < sent_at + options->timing.silence_limit()) {
    advance(options->timing.heartbeat);
    link->deliver_text("tenvora.pong");
    ++taken;
    ASSERT_TRUE(link->wait_sent([&](auto&) { return link->reads_taken() == taken; }));
    EXPECT_FALSE(link->closed());
  }
  const auto limit = sent_at + options->timing.silence_limit();
  ASSERT_TRUE(clock->wait_for_deadline(limit));
  clock->advance(limit - clock->now());
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->closed(); }));

  // The link answered all along: the shortest pause, then the frame again, first.
  advance(options->timing.pause_unit);
  auto next = relay->wait_link(1);
  ASSERT_TRUE(next);
  ASSERT_TRUE(next->wait_sent([](auto& s) { return has_frame(s); }));
  std::vector<std::string> frames;
  for (const auto& text : next->sent())
    if (has_frame({text})) frames.push_back(text);
  EXPECT_EQ(frames.front(), frame_text);
  EXPECT_EQ(relay->attempts(), 2u);
}

// What a router that leaves its answers to a job keeps: the tickets it was given, and the events
// it handled itself, in order.
struct LateRouter {
  std::mutex mutex;
  std::vector<tenvora_remote_transport::AnswerTicket> tickets;
  std::vector<std::string> handled;

  std::size_t waiting() {
    std::lock_guard lock(mutex);
    return tickets.size();
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return handled;
  }
};

// A router that leaves the answer to every event to a job.
tenvora_remote_transport::Router taking_every_answer(std::shared_ptr<LateRouter> late) {
  return [late](tenvora_remote_transport::RouteContext& context,
                const RemoteEvent&) -> boost::asio::awaitable<tenvora::Result<void>> {
    std::lock_guard lock(late->mutex);
    late->tickets.push_back(context.answer_later());
    co_return tenvora::Result<void>();
  };
}

// A request whose answer a job prepares is counted only with that answer, in one save. The phone's
// later frames are handled meanwhile, but counted only after it, in order, on the same connection.
TEST_F(SlowLink, ARequestAnsweredByAJobIsCountedOnlyWithItsAnswer) {
  auto late = std::make_shared<LateRouter>();
  router = [late](tenvora_remote_transport::RouteContext& context,
                  const RemoteEvent& event) -> boost::asio::awaitable<tenvora::Result<void>> {
    const auto* create = std::get_if<TaskCreate>(&event.payload.value);
    std::lock_guard lock(late->mutex);
    if (create != nullptr && create->content == "answer later")
      late->tickets.push_back(context.answer_later());
    else
      late->handled.emplace_back(create != nullptr ? create->content : "other");
    co_return tenvora::Result<void>();
  };
  auto link = connected();
  ASSERT_TRUE(link);
  const std::size_t taken = link->reads_taken();
  link->deliver_text(phone_frame(2, 0, TaskCreate{"t1", "answer later"}));
  link->deliver_text(phone_frame(3, 0, TaskCreate{"t2", "after it"}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return late->waiting() == 1; }));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return late->seen().size() == 1; }));
  EXPECT_EQ(late->seen(), std::vector<std::string>{"after it"});
  // The same frame again while it waits for its count is not handled twice.
  link->deliver_text(phone_frame(3, 0, TaskCreate{"t2", "after it"}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->reads_taken() == taken + 3; }));
  EXPECT_EQ(device().last_incoming_sequence, 1u);
  EXPECT_TRUE(device().pending.empty());

  tenvora_remote_transport::LateAnswer answer{
      tenvora_remote::protocol::TaskFailed{"t1", "desktop_busy", "busy"},
      tenvora_remote::protocol::TaskFailed{"t1", "local_runtime_failed", "failed"}};
  fw::Runtime runtime(1, 1);
  auto handing = late->tickets[0](answer);
  auto handed =
      boost::asio::co_spawn(runtime.executor(), std::move(handing), boost::asio::use_future);
  ASSERT_EQ(handed.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(handed.get(), tenvora_remote_transport::Answered::Answer);

  ASSERT_TRUE(link->wait_sent([&](auto&) { return device().last_incoming_sequence == 3; }));
  EXPECT_EQ(late->seen(), std::vector<std::string>{"after it"});
  // The answer went out, carrying the count of the frame it answers.
  ASSERT_TRUE(link->wait_sent([](auto& s) { return has_frame(s); }));
  const auto events = events_sent(*link);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, tenvora_remote::protocol::EventPayload(answer.answer));
  EXPECT_EQ(events[0].session_id, "phone-session");
  EXPECT_FALSE(link->closed());
}

// Hands a late answer over from a thread of the test, as a job would; what became of it.
std::future<tenvora_remote_transport::Answered> hand_over(
    fw::Runtime& runtime, const tenvora_remote_transport::AnswerTicket& ticket,
    const std::string& task) {
  auto handing = ticket(tenvora_remote_transport::LateAnswer{
      tenvora_remote::protocol::TaskFailed{task, "desktop_busy", "busy"},
      tenvora_remote::protocol::TaskFailed{task, "local_runtime_failed", "failed"}});
  return boost::asio::co_spawn(runtime.executor(), std::move(handing), boost::asio::use_future);
}

// How often each task's answer reached the phone over the given links, a frame sent again after
// a reconnect counting once.
std::map<std::string, int> answers_on(WorkerFixture& f,
                                      const std::vector<std::shared_ptr<FakeLink>>& links) {
  std::map<std::string, int> out;
  std::set<std::uint64_t> seen;
  for (const auto& link : links) count_task_failures(f.events_in(link->sent(), seen), out);
  return out;
}

// The connection ends while a job prepares its answer, which it hands over during the pause. The
// relay brings the frame again on the next connection: it is recognised by its sequence and not
// handled again, and it is counted there with the answer it waited for.
TEST_F(SlowLink, AFrameAnsweredAcrossAReconnectIsHandledAndAnsweredOnce) {
  auto late = std::make_shared<LateRouter>();
  router = taking_every_answer(late);
  auto link = connected();
  ASSERT_TRUE(link);
  link->deliver_text(phone_frame(2, 0, TaskCreate{"t1", "answer later"}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return late->waiting() == 1; }));
  link->deliver(RelayMessage{RelayMessage::Kind::Ended, {}, {}});
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->closed(); }));

  fw::Runtime runtime(1, 1);
  auto handed = hand_over(runtime, late->tickets[0], "t1");
  EXPECT_EQ(device().last_incoming_sequence, 1u);
  EXPECT_TRUE(device().pending.empty());

  advance(options->timing.pause_unit);
  auto next = relay->wait_link(1);
  ASSERT_TRUE(next);
  next->deliver_text(phone_frame(2, 0, TaskCreate{"t1", "answer later"}));
  ASSERT_EQ(handed.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(handed.get(), tenvora_remote_transport::Answered::Answer);
  ASSERT_TRUE(next->wait_sent([&](auto&) { return device().last_incoming_sequence == 2; }));
  EXPECT_EQ(late->waiting(), 1u);
  ASSERT_TRUE(next->wait_sent([&](auto&) { return answers_on(*this, {link, next})["t1"] == 1; }));
  EXPECT_FALSE(next->closed());
}

// Three requests whose answers jobs prepare; the third's comes first and goes out at once, ahead
// of its count. Then the relay stops taking a large write, which is given up at the silence limit,
// and the other answers come while the desktop reconnects. The relay brings the three frames again:
// none is handled again, and each request is answered exactly once, with every frame counted.
TEST_F(SlowLink, RequestsMadeWhileAWriteStallsAreEachAnsweredOnceAfterTheReconnect) {
  auto late = std::make_shared<LateRouter>();
  router = taking_every_answer(late);
  auto link = connected();
  ASSERT_TRUE(link);
  const auto requests = [&](FakeLink& to) {
    for (std::uint64_t s = 2; s <= 4; ++s)
      to.deliver_text(phone_frame(s, 0, TaskCreate{"t" + std::to_string(s), "answer later"}));
  };
  requests(*link);
  ASSERT_TRUE(link->wait_sent([&](auto&) { return late->waiting() == 3; }));
  fw::Runtime runtime(1, 1);
  auto third = hand_over(runtime, late->tickets[2], "t4");
  ASSERT_EQ(third.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(third.get(), tenvora_remote_transport::Answered::Answer);
  ASSERT_TRUE(link->wait_sent([&](auto&) { return answers_on(*this, {link})["t4"] == 1; }));
  link->deliver_text(accepted(1));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return device().pending.empty(); }));
  EXPECT_EQ(device().last_incoming_sequence, 1u);

  const auto stalled_at = clock->now();
  link->hold_writes(true);
  ASSERT_TRUE(
      queue(tenvora_remote::protocol::MessageCompleted{"t9", "s9", std::string(48'000, 'p')}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->writes_waiting() == 1; }));
  const auto limit = stalled_at + options->timing.silence_limit();
  ASSERT_TRUE(clock->wait_for_deadline(limit));
  clock->advance(limit - clock->now());
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->closed(); }));
  auto first = hand_over(runtime, late->tickets[0], "t2");
  auto second = hand_over(runtime, late->tickets[1], "t3");

  advance(options->timing.pause_unit);
  auto next = relay->wait_link(1);
  ASSERT_TRUE(next);
  requests(*next);
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(first.get(), tenvora_remote_transport::Answered::Answer);
  EXPECT_EQ(second.get(), tenvora_remote_transport::Answered::Answer);
  ASSERT_TRUE(next->wait_sent([&](auto&) { return device().last_incoming_sequence == 4; }));
  EXPECT_EQ(late->waiting(), 3u);
  // Every frame in flight is accepted, so all of them reach the test.
  const auto all_out = [&] { return answers_on(*this, {link, next}).size() == 3; };
  for (std::uint64_t s = 2; !all_out() && s < 10; ++s) {
    ASSERT_TRUE(next->wait_sent([&](auto&) {
      for (const auto& text : next->sent()) {
        auto frame = RelayFrame::decode(text);
        const auto* c = frame ? std::get_if<RelayFrame::Ciphertext>(&frame->value) : nullptr;
        if (c != nullptr && c->frame.sequence == s) return true;
      }
      return all_out();
    }));
    next->deliver_text(accepted(s));
  }
  const std::map<std::string, int> once{{"t2", 1}, {"t3", 1}, {"t4", 1}};
  EXPECT_EQ(answers_on(*this, {link, next}), once);
}

}  // namespace
}  // namespace transport_test
