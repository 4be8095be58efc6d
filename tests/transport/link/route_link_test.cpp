#include "tenvora_remote_transport/link/route_link.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "phone_side.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote_transport/link/link_rules.hpp"
#include "tenvora_remote_transport/link/relay_messages.hpp"

// The route's link without a socket: each input, with the steps it asks for.
namespace {

using namespace std::chrono_literals;
using namespace tenvora_remote_transport;
using namespace protocol_test;
using tenvora_remote::protocol::RelayFrame;

// The device record as a plain value.
class DeviceRecord final : public LinkRecord {
 public:
  tenvora::Result<void> look(const std::function<void(const PersistedDevice&)>& look) override {
    look(device);
    return {};
  }
  tenvora::Result<void> release(std::uint64_t sequence) override {
    return accept_outgoing_change(device, sequence);
  }
  PersistedDevice device = device_for(make_phone());
};

// A step as the tables name it.
std::string named(const LinkStep& step) {
  using S = LinkStep;
  if (const auto* w = std::get_if<S::Write>(&step.value)) {
    if (w->frame) return "frame " + std::to_string(*w->frame);
    if (w->text == kHeartbeatPing) return "ping";
    auto frame = RelayFrame::decode(w->text);
    const auto* ack = frame ? std::get_if<RelayFrame::Ack>(&frame->value) : nullptr;
    return ack ? "ack " + std::to_string(ack->ack) : "text " + w->text;
  }
  if (std::holds_alternative<S::Pong>(step.value)) return "pong";
  if (std::holds_alternative<S::SendNext>(step.value)) return "send next";
  if (const auto* r = std::get_if<S::Route>(&step.value))
    return "route " + std::to_string(r->frame.sequence) + (r->first_frame ? " first" : "") +
           (r->answered_ahead ? " answered ahead" : "");
  if (std::holds_alternative<S::Count>(step.value)) return "count";
  if (std::holds_alternative<S::QueueAhead>(step.value)) return "answer ahead";
  if (std::holds_alternative<S::Recover>(step.value)) return "recover";
  if (const auto* c = std::get_if<S::SetConnected>(&step.value))
    return c->online ? "online" : "offline";
  if (std::holds_alternative<S::RoomFreed>(step.value)) return "room freed";
  if (std::holds_alternative<S::SaveReleases>(step.value)) return "save releases";
  if (const auto* t = std::get_if<S::Tell>(&step.value)) {
    const char* names[] = {"answer", "refusal", "nothing"};
    return std::string("tell ") + names[static_cast<int>(t->answered)];
  }
  return "trace " + std::get<S::Trace>(step.value).word;
}

std::vector<std::string> named(const LinkSteps& steps) {
  std::vector<std::string> out;
  for (const auto& step : steps) out.push_back(named(step));
  return out;
}

using Names = std::vector<std::string>;

const fw::Clock::time_point t0{std::chrono::hours(1000)};

RelayMessage text(std::string data) {
  return RelayMessage{RelayMessage::Kind::Text, std::move(data), {}};
}

std::string phone_frame(std::uint64_t sequence, std::uint64_t ack) {
  const TestPhone phone = make_phone();
  auto event = event_with(phone.key_id, TaskCreate{"t-" + std::to_string(sequence), "go"});
  auto frame =
      phone_seal(phone, make_desktop(), sequence, event, knob([&](PhoneSeal& k) { k.ack = ack; }));
  return *RelayFrame::encode(RelayFrame{RelayFrame::Ciphertext{std::move(frame)}});
}

CiphertextFrame frame_of(const std::string& relay_text) {
  return std::get<RelayFrame::Ciphertext>(RelayFrame::decode(relay_text)->value).frame;
}

// A routed frame as the router hands it back, waiting for the late answer `awaits` if set.
RoutedFrame routed(std::uint64_t sequence, std::optional<std::uint64_t> awaits = std::nullopt) {
  RoutedFrame out;
  out.frame = frame_of(phone_frame(sequence, 0));
  out.awaits = awaits;
  return out;
}

HandedAnswer handed(std::uint64_t held, fw::OneShotReceiver<Answered>& hears) {
  auto [told, receiver] = fw::oneshot<Answered>();
  hears = std::move(receiver);
  return HandedAnswer{held, LateAnswer{TaskCompleted{"t"}, TaskCompleted{"t"}}, std::move(told)};
}

class Link : public ::testing::Test {
 protected:
  Link() {
    record.device.last_incoming_sequence = 1;
    record.device.next_outgoing_sequence = 1;
  }
  // Pending frames first..last, none released yet.
  void pending(std::uint64_t first, std::uint64_t last) {
    record.device.last_relay_accepted_sequence = first - 1;
    record.device.next_outgoing_sequence = last + 1;
    for (std::uint64_t s = first; s <= last; ++s)
      record.device.pending.push_back({s, "frame-" + std::to_string(s)});
  }
  // Connected at t0 with the first pending frame in flight.
  void connected_with_frame_in_flight() {
    ASSERT_EQ(named(link.connected(t0)), (Names{"recover", "send next"}));
    ASSERT_EQ(named(link.send_next(t0)), (Names{"frame " + std::to_string(first_pending())}));
    link.written(true, first_pending(), t0);
  }
  std::uint64_t first_pending() const { return record.device.pending.front().sequence; }

  TransportTiming timing;
  DeviceRecord record;
  RouteLink link{timing, record};
};

TEST_F(Link, EachRelayMessageAndWhatItAsksFor) {
  struct Case {
    const char* what;
    bool frame_in_flight;
    RelayMessage message;
    Names steps;
    bool leaves;
    LinkExit exit;
    bool alive;
  };
  const auto error = [](const char* code) {
    return text(std::string(R"({"v":1,"type":"relay.error","code":")") + code + "\"}");
  };
  const std::vector<Case> cases = {
      {"the frame in flight accepted",
       true,
       text(R"({"v":1,"type":"relay.accepted","sequence":3})"),
       {"room freed", "recover", "send next"},
       false,
       LinkExit::None,
       true},
      {"a frame accepted before",
       true,
       text(R"({"v":1,"type":"relay.accepted","sequence":2})"),
       {},
       false,
       LinkExit::None,
       true},
      {"the frame after the one in flight",
       true,
       text(R"({"v":1,"type":"relay.accepted","sequence":4})"),
       {},
       true,
       LinkExit::None,
       false},
      {"a replay of the frame in flight",
       true,
       error("sequence_replay"),
       {"trace relay_error:sequence_replay", "room freed", "recover", "send next"},
       false,
       LinkExit::None,
       false},
      {"a replay with nothing in flight",
       false,
       error("sequence_replay"),
       {"trace relay_error:sequence_replay"},
       true,
       LinkExit::None,
       false},
      {"a revoked capability",
       true,
       error("capability_revoked"),
       {"trace relay_error:capability_revoked"},
       true,
       LinkExit::Forget,
       false},
      {"a sequence gap",
       true,
       error("sequence_gap"),
       {"trace relay_error:sequence_gap"},
       true,
       LinkExit::SequenceGap,
       false},
      {"a close for a route gone",
       true,
       RelayMessage{RelayMessage::Kind::Close, {}, 4003},
       {"trace closed:4003"},
       true,
       LinkExit::Forget,
       false},
      {"a close without a code",
       true,
       RelayMessage{RelayMessage::Kind::Close, {}, {}},
       {"trace closed:none"},
       true,
       LinkExit::None,
       false},
      {"the stream's end",
       true,
       RelayMessage{RelayMessage::Kind::Ended, {}, {}},
       {"trace stream_ended"},
       true,
       LinkExit::None,
       false},
      {"a heartbeat's answer",
       true,
       text("tenvora.pong"),
       {"trace heartbeat_pong"},
       false,
       LinkExit::None,
       true},
      {"a heartbeat's answer with a trailing blank",
       true,
       text("tenvora.pong "),
       {"trace invalid_relay_frame"},
       true,
       LinkExit::None,
       false},
      {"a WebSocket ping",
       true,
       RelayMessage{RelayMessage::Kind::Ping, "p", {}},
       {"pong"},
       false,
       LinkExit::None,
       true},
      {"a binary message",
       true,
       RelayMessage{RelayMessage::Kind::Binary, "b", {}},
       {},
       false,
       LinkExit::None,
       false},
      {"the phone online",
       true,
       text(R"({"v":1,"type":"relay.presence","role":"mobile","state":"online","at":1})"),
       {"online", "room freed"},
       false,
       LinkExit::None,
       true},
      {"this desktop's own presence",
       true,
       text(R"({"v":1,"type":"relay.presence","role":"desktop","state":"offline","at":1})"),
       {},
       false,
       LinkExit::None,
       false},
  };
  for (const auto& c : cases) {
    DeviceRecord fresh;
    fresh.device.last_incoming_sequence = 1;
    fresh.device.last_relay_accepted_sequence = 2;
    fresh.device.next_outgoing_sequence = 5;
    fresh.device.pending = {{3, "frame-3"}, {4, "frame-4"}};
    RouteLink under_test(timing, fresh);
    (void)under_test.connected(t0);
    if (c.frame_in_flight) (void)under_test.send_next(t0);
    EXPECT_EQ(named(under_test.relay(c.message, t0, t0)), c.steps) << c.what;
    EXPECT_EQ(under_test.leaving(), c.leaves) << c.what;
    EXPECT_EQ(under_test.exit(), c.exit) << c.what;
    EXPECT_EQ(under_test.link_alive(), c.alive) << c.what;
  }
}

TEST_F(Link, EachPhoneFrameAndWhatItAsksFor) {
  struct Case {
    const char* what;
    std::uint64_t last_counted;
    bool pending;
    std::string frame;
    Names steps;
    std::optional<std::string> failure;
  };
  const std::vector<Case> cases = {
      {"the next frame", 1, false, phone_frame(2, 0), {"route 2"}, std::nullopt},
      {"the first frame ever", 0, false, phone_frame(1, 0), {"route 1 first"}, std::nullopt},
      {"a frame counted before, nothing pending",
       1,
       false,
       phone_frame(1, 0),
       {"ack 1"},
       std::nullopt},
      {"a frame counted before, frames pending", 1, true, phone_frame(1, 0), {}, std::nullopt},
      {"a frame past the next", 1, false, phone_frame(3, 0), {}, "Remote sequence gap"},
      {"an acknowledgement of a frame never sent",
       1,
       false,
       phone_frame(2, 9),
       {},
       "invalid Remote peer ACK"},
  };
  for (const auto& c : cases) {
    DeviceRecord fresh;
    fresh.device.last_incoming_sequence = c.last_counted;
    fresh.device.next_outgoing_sequence = c.pending ? 2 : 1;
    if (c.pending) fresh.device.pending = {{1, "frame-1"}};
    RouteLink under_test(timing, fresh);
    (void)under_test.connected(t0);
    EXPECT_EQ(named(under_test.relay(text(c.frame), t0, t0)), c.steps) << c.what;
    ASSERT_EQ(under_test.failure().has_value(), c.failure.has_value()) << c.what;
    if (c.failure) {
      EXPECT_EQ(under_test.failure()->error, *c.failure) << c.what;
    }
  }
}

// A frame whose reply has no room waits uncounted, and the link goes on reading the relay; the
// relay's acceptance makes room, and the frame is counted before the senders woken next.
TEST_F(Link, AFrameWhoseReplyFindsNoRoomIsCountedOnceAFrameLeaves) {
  pending(1, kAckWindow);
  connected_with_frame_in_flight();
  EXPECT_EQ(named(link.relay(text(phone_frame(2, 0)), t0, t0)), Names{"route 2"});
  EXPECT_EQ(named(link.routed(2, routed(2))), Names{"count"});
  EXPECT_EQ(named(link.counted(tenvora::fail(tenvora::ErrorKind::Busy, "full"))),
            Names{"trace answer_waits_for_room"});
  EXPECT_FALSE(link.leaving());
  EXPECT_EQ(link.held(), 1u);
  // A heartbeat's answer changes nothing; the frame is counted at the release.
  EXPECT_EQ(named(link.relay(text("tenvora.pong"), t0, t0)), Names{"trace heartbeat_pong"});
  EXPECT_EQ(named(link.relay(text(R"({"v":1,"type":"relay.accepted","sequence":1})"), t0, t0)),
            (Names{"count", "room freed", "recover", "send next"}));
  record.device.last_incoming_sequence = 2;  // as the count saved it
  EXPECT_EQ(named(link.counted(Answered::Answer)), Names{"room freed"});
  EXPECT_EQ(link.held(), 0u);
}

// Frames are counted in order: one behind a frame whose job still prepares its answer waits for
// it. A job's answer to a later frame goes out ahead of its count; the first one's is saved with
// its count; and each job hears what became of its answer once.
TEST_F(Link, FramesAreCountedInOrderAndLaterAnswersGoAhead) {
  ASSERT_EQ(named(link.connected(t0)), (Names{"recover", "send next"}));
  // Each is routed before the next arrives, as the driver carries a route out at once; the first
  // two wait for their jobs' answers.
  const std::optional<std::uint64_t> waits_for[] = {10, 11, std::nullopt};
  for (std::uint64_t s = 2; s <= 4; ++s) {
    EXPECT_EQ(named(link.relay(text(phone_frame(s, 0)), t0, t0)),
              Names{"route " + std::to_string(s)});
    EXPECT_TRUE(link.routed(s, routed(s, waits_for[s - 2])).empty());
  }
  fw::OneShotReceiver<Answered> hears_third, hears_second;
  EXPECT_EQ(named(link.answer(handed(11, hears_third))), Names{"answer ahead"});
  ASSERT_NE(link.ahead(11), nullptr);
  EXPECT_EQ(named(link.queued_ahead(11, Answered::Answer)), Names{"tell answer"});
  // The same frame's answer handed again finds it answered.
  fw::OneShotReceiver<Answered> hears_again;
  EXPECT_EQ(named(link.answer(handed(11, hears_again))), Names{"tell nothing"});

  EXPECT_EQ(named(link.answer(handed(10, hears_second))), Names{"count"});
  EXPECT_EQ(link.counting().routed.frame.sequence, 2u);
  record.device.last_incoming_sequence = 2;
  EXPECT_EQ(named(link.counted(Answered::Answer)),
            (Names{"tell answer", "room freed", "ack 2", "count"}));
  EXPECT_EQ(link.counting().routed.frame.sequence, 3u);
  record.device.last_incoming_sequence = 3;
  EXPECT_EQ(named(link.counted(Answered::Answer)), (Names{"room freed", "ack 3", "count"}));
  record.device.last_incoming_sequence = 4;
  EXPECT_EQ(named(link.counted(Answered::Answer)), (Names{"room freed", "ack 4"}));
  EXPECT_EQ(link.held(), 0u);
}

// After a restart the relay brings again a frame whose answer went out ahead of its count: the
// record's mark says so, and the frame is only opened, held behind the one before it, and counted
// as it is once that one is. Without the mark the same frame is routed afresh.
TEST_F(Link, AFrameAnsweredAheadBeforeARestartIsCountedWithoutBeingRoutedAgain) {
  record.device.answered_ahead = {3};
  ASSERT_EQ(named(link.connected(t0)), (Names{"recover", "send next"}));
  EXPECT_EQ(named(link.relay(text(phone_frame(2, 0)), t0, t0)), Names{"route 2"});
  EXPECT_TRUE(link.routed(2, routed(2, 10)).empty());
  EXPECT_EQ(named(link.relay(text(phone_frame(3, 0)), t0, t0)), Names{"route 3 answered ahead"});
  RoutedFrame taken = routed(3);
  taken.answered_ahead = true;
  EXPECT_TRUE(link.routed(3, std::move(taken)).empty()) << "counted before the frame ahead of it";
  EXPECT_EQ(named(link.relay(text(phone_frame(4, 0)), t0, t0)), Names{"route 4"});
  EXPECT_TRUE(link.routed(4, routed(4, 11)).empty());

  fw::OneShotReceiver<Answered> hears;
  EXPECT_EQ(named(link.answer(handed(10, hears))), Names{"count"});
  record.device.last_incoming_sequence = 2;
  EXPECT_EQ(named(link.counted(Answered::Answer)),
            (Names{"tell answer", "room freed", "ack 2", "count"}));
  EXPECT_EQ(link.counting().routed.frame.sequence, 3u);
  EXPECT_FALSE(link.counting().answer.has_value());
  record.device.last_incoming_sequence = 3;
  record.device.answered_ahead.clear();  // as the count saved it
  EXPECT_EQ(named(link.counted(Answered::Answer)), (Names{"room freed", "ack 3"}));
  EXPECT_EQ(link.held(), 1u) << "frame 4 still waits for its job";
}

// The connection ends while a frame waits for its job's answer. The frame stays held: the relay's
// delivery of it on the next connection is recognised and not routed again, and the answer,
// handed over during the pause, is counted with it once the link is back.
TEST_F(Link, AHeldFrameOutlivesItsConnection) {
  (void)link.connected(t0);
  EXPECT_EQ(named(link.relay(text(phone_frame(2, 0)), t0, t0)), Names{"route 2"});
  EXPECT_TRUE(link.routed(2, routed(2, 7)).empty());
  EXPECT_EQ(named(link.relay(RelayMessage{RelayMessage::Kind::Ended, {}, {}}, t0, t0)),
            Names{"trace stream_ended"});
  fw::OneShotReceiver<Answered> hears;
  EXPECT_TRUE(link.answer(handed(7, hears)).empty()) << "counted with no connection";

  EXPECT_EQ(named(link.connected(t0 + 1s)), (Names{"recover", "send next", "count"}));
  EXPECT_TRUE(link.relay(text(phone_frame(2, 0)), t0 + 1s, t0 + 1s).empty());
  record.device.last_incoming_sequence = 2;
  EXPECT_EQ(named(link.counted(Answered::Answer)), (Names{"tell answer", "room freed", "ack 2"}));
}

// The phone's frames beyond the held limit are passed over uncounted; once the held ones are
// counted, the connection is left so the relay brings the rest again.
TEST_F(Link, FramesPastTheHeldLimitComeAgainOnTheNextConnection) {
  (void)link.connected(t0);
  for (std::uint64_t s = 2; s < 2 + RouteLink::kHeldLimit; ++s) {
    ASSERT_EQ(named(link.relay(text(phone_frame(s, 0)), t0, t0)).size(), 1u);
    (void)link.routed(s, routed(s, s));  // each waits for its job
  }
  const std::uint64_t past = 2 + RouteLink::kHeldLimit;
  EXPECT_EQ(named(link.relay(text(phone_frame(past, 0)), t0, t0)),
            Names{"trace phone_frame_passed_over"});
  EXPECT_TRUE(link.relay(text(phone_frame(past + 1, 0)), t0, t0).empty());
  EXPECT_FALSE(link.leaving());
  for (std::uint64_t s = 2; s < past; ++s) {
    fw::OneShotReceiver<Answered> hears;
    (void)link.answer(handed(s, hears));
    record.device.last_incoming_sequence = s;
    (void)link.counted(Answered::Answer);
  }
  EXPECT_EQ(link.held(), 0u);
  EXPECT_TRUE(link.leaving());
  EXPECT_EQ(link.exit(), LinkExit::None);
}

TEST_F(Link, TheHeartbeatTheSilenceAndTheFrameInFlightEachHaveADeadline) {
  pending(1, 1);
  connected_with_frame_in_flight();
  EXPECT_EQ(named(link.tick(t0, t0)), Names{"ping"});
  EXPECT_EQ(link.deadline(), t0 + timing.heartbeat);
  // Heard from since: the next heartbeat is due, nothing leaves.
  EXPECT_EQ(named(link.tick(t0 + timing.heartbeat, t0 + 15s)), Names{"ping"});
  // The relay answers every heartbeat, but the frame in flight waited the silence limit.
  EXPECT_EQ(link.deadline(), t0 + timing.silence_limit());
  EXPECT_TRUE(link.tick(t0 + timing.silence_limit() - 1ms, t0 + 35s).empty());
  EXPECT_EQ(named(link.tick(t0 + timing.silence_limit(), t0 + 35s)), Names{"trace accept_timeout"});
  EXPECT_TRUE(link.leaving());
}

// A large frame on a slow link is not late while it is still being written: its wait for the
// relay's acceptance starts once the write has ended. A failed write leaves the connection.
TEST_F(Link, AFramesWaitForAcceptanceStartsOnceItIsWritten) {
  pending(1, 1);
  ASSERT_EQ(named(link.connected(t0)), (Names{"recover", "send next"}));
  ASSERT_EQ(named(link.send_next(t0)), Names{"frame 1"});
  // In flight from the moment it is handed to the socket: nothing else goes out meanwhile.
  EXPECT_TRUE(link.send_next(t0).empty());
  link.written(true, 1, t0 + 30s);
  const auto due = t0 + 30s + timing.silence_limit();
  EXPECT_EQ(named(link.tick(due - 1ms, due - 5s)), Names{"ping"});
  EXPECT_FALSE(link.leaving());
  EXPECT_EQ(named(link.tick(due, due - 5s)), Names{"trace accept_timeout"});

  RouteLink other(timing, record);
  (void)other.connected(t0);
  other.written(false, std::nullopt, t0);
  EXPECT_TRUE(other.leaving());
}

TEST_F(Link, ReleasesAreSavedAfterTheirDelay) {
  pending(1, 2);
  connected_with_frame_in_flight();
  (void)link.tick(t0, t0);
  (void)link.relay(text(R"({"v":1,"type":"relay.accepted","sequence":1})"), t0, t0);
  EXPECT_EQ(record.device.last_relay_accepted_sequence, 1u);
  EXPECT_EQ(link.deadline(), t0 + timing.release_save_delay);
  EXPECT_EQ(named(link.tick(t0 + timing.release_save_delay, t0)), Names{"save releases"});
}

}  // namespace
