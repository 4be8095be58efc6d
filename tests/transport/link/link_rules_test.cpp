/*
 * Checks the rules that read or change one device record as frames pass over the link. Sealing
 * appends to pending and moves next_outgoing_sequence; the relay's acceptance or the phone's ack
 * removes frames from the front and moves last_relay_accepted_sequence; recording an incoming
 * frame moves last_incoming_sequence, which outgoing frames and acks carry back. next_send and
 * judge_accepted also take the sequence in flight, which is passed in beside the record. Refusals
 * are compared with a copy taken beforehand, because a refused call must not leave the record half
 * changed.
 */
#include "tenvora_remote_transport/link/link_rules.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using namespace tenvora_remote_transport;
using namespace protocol_test;

RemoteEvent desktop_event(std::string task_id = "task-1") {
  return event_with(key_id(make_desktop().identity_public()),
                    TaskFailed{std::move(task_id), "local_runtime_failed", "failed"});
}

// Builds a record whose counters agree with its frames: everything below first is accepted and
// last + 1 is free. Passing last = first - 1 gives an empty window; first must be at least 1, or
// the subtraction wraps. The texts are plain labels, not sealed frames, so they cannot be decoded.
PersistedDevice device_with_pending(std::uint64_t first, std::uint64_t last) {
  PersistedDevice device = device_for(make_phone());
  device.last_relay_accepted_sequence = first - 1;
  device.next_outgoing_sequence = last + 1;
  for (std::uint64_t s = first; s <= last; ++s) {
    device.pending.push_back({s, "frame-" + std::to_string(s)});
  }
  return device;
}

std::vector<std::uint64_t> pending_sequences(const PersistedDevice& device) {
  std::vector<std::uint64_t> out;
  for (const auto& frame : device.pending) out.push_back(frame.sequence);
  return out;
}

// Only the sequence and ack are filled in, which is enough for the order and counting rules; there
// is no sealed content to open.
CiphertextFrame incoming(std::uint64_t sequence, std::uint64_t ack) {
  CiphertextFrame frame;
  frame.sequence = sequence;
  frame.ack = ack;
  return frame;
}

TEST(LinkRules, SealingTakesTheNextSequenceAndCarriesTheLastIncoming) {
  PersistedDevice device = device_for(make_phone());
  device.next_outgoing_sequence = 7;
  device.last_relay_accepted_sequence = 6;
  device.last_incoming_sequence = 3;
  ASSERT_TRUE(seal_and_append(device, make_desktop(), desktop_event()).ok());
  ASSERT_TRUE(seal_and_append(device, make_desktop(), desktop_event("task-2")).ok());
  EXPECT_EQ(device.next_outgoing_sequence, 9u);
  ASSERT_EQ(pending_sequences(device), (std::vector<std::uint64_t>{7, 8}));
  auto decoded = RelayFrame::decode(device.pending[0].raw);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  const auto& frame = std::get<RelayFrame::Ciphertext>(decoded->value).frame;
  EXPECT_EQ(frame.sequence, 7u);
  // The ack comes from last_incoming_sequence at the time of sealing, so every outgoing frame also
  // tells the phone what has arrived.
  EXPECT_EQ(frame.ack, 3u);
}

TEST(LinkRules, SealingRefusalsLeaveTheRecordAsItWas) {
  PersistedDevice unknown_key = device_for(make_phone(), /*exchange_known=*/false);
  PersistedDevice full = device_with_pending(1, 64);
  PersistedDevice exhausted = device_for(make_phone());
  // 2^53 is the first value outside the wire's range; the last sequence that can be sealed is one
  // less.
  exhausted.next_outgoing_sequence = 1ull << 53;
  const PersistedDevice other_phone = device_for(make_phone(30));
  struct Case {
    const char* name;
    PersistedDevice device;
    const char* error;
    const PersistedDevice* keys_of = nullptr;  // kept keys built for another record
  };
  const Case cases[] = {
      {"exchange key unknown", unknown_key, "peer exchange key is not established"},
      {"window full", full, "Remote ACK window is full"},
      {"sequence at 2^53", exhausted, "invalid Remote sequence"},
      {"keys kept for another phone", device_for(make_phone()),
       "Remote route keys do not fit the device", &other_phone},
  };
  for (const auto& c : cases) {
    // Sealing has two forms, one given the desktop identity and one given kept route keys, and
    // both must refuse with the same error. The row with another phone's keys can only be tried
    // with the second form.
    if (c.keys_of == nullptr) {
      PersistedDevice device = c.device;
      auto result = seal_and_append(device, make_desktop(), desktop_event());
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
      EXPECT_EQ(device, c.device) << c.name;
    }
    PersistedDevice device = c.device;
    // Building keys for a record without an exchange key does not fail by itself; the refusal
    // comes when they are used to seal.
    const tenvora_remote::protocol::RouteKeys keys(make_desktop(),
                                                   c.keys_of ? *c.keys_of : c.device);
    auto kept = seal_and_append(device, keys, desktop_event());
    ASSERT_FALSE(kept.ok()) << c.name;
    EXPECT_EQ(kept.error(), c.error) << c.name;
    EXPECT_EQ(device, c.device) << c.name;
  }
}

// Streamed output stops short of the window; replies and the events that end a task may use it
// all, so the phone hears back while a stream waits for room.
TEST(LinkRules, TheLastPlacesOfTheWindowAreKeptForRepliesAndEnds) {
  const std::string desktop_id = key_id(make_desktop().identity_public());
  struct Case {
    const char* name;
    EventPayload payload;
    std::size_t room;
  };
  const Case cases[] = {
      {"delta", MessageDelta{"t", "m", "x"}, 56},
      {"tool started", ToolStarted{"t", "tool-1", "read", "{}"}, 56},
      {"tool completed", ToolCompleted{"t", "tool-1", true, "{}"}, 56},
      {"task failed", TaskFailed{"t", "desktop_busy", "busy"}, 64},
      {"conversation created", ConversationCreated{"r", "t", "c"}, 64},
      {"presence", DeviceBusy{}, 64},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_room(c.payload), c.room) << c.name;
    PersistedDevice device = device_for(make_phone());
    // The filler is a task failure, which may use the whole window. Deltas would stop at 56 and
    // the rows with 64 could never be filled.
    while (device.pending.size() < c.room)
      ASSERT_TRUE(seal_and_append(device, make_desktop(), desktop_event()).ok()) << c.name;
    const PersistedDevice before = device;
    auto refused = seal_and_append(device, make_desktop(), event_with(desktop_id, c.payload));
    ASSERT_FALSE(refused.ok()) << c.name;
    EXPECT_EQ(refused.error(), "Remote ACK window is full") << c.name;
    EXPECT_EQ(refused.error_kind(), tenvora::ErrorKind::Busy) << c.name;
    EXPECT_EQ(device, before) << c.name;
    if (c.room == 64) continue;
    // One frame fewer makes 55, so the streamed event takes the 56th place. This shows the limit
    // is exactly 56 and not lower.
    device.pending.pop_back();
    EXPECT_TRUE(seal_and_append(device, make_desktop(), event_with(desktop_id, c.payload)).ok())
        << c.name;
  }
}

TEST(LinkRules, RelayAcceptanceReleasesOnlyTheFirstPendingFrame) {
  PersistedDevice device = device_with_pending(3, 5);
  ASSERT_TRUE(accept_outgoing_change(device, 3).ok());
  EXPECT_EQ(pending_sequences(device), (std::vector<std::uint64_t>{4, 5}));
  EXPECT_EQ(device.last_relay_accepted_sequence, 3u);

  PersistedDevice before = device;
  // The relay may repeat an acceptance, so a sequence at or below the accepted one succeeds
  // without touching the record.
  ASSERT_TRUE(accept_outgoing_change(device, 2).ok());  // already released: no change
  EXPECT_EQ(device, before);
  // Frame 5 is pending but 4 is ahead of it, and 6 was never sealed. Releasing either would break
  // the rule that frames leave in order, one at a time.
  for (std::uint64_t wrong : {5u, 6u}) {
    auto result = accept_outgoing_change(device, wrong);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "unexpected Relay accepted sequence");
    EXPECT_EQ(device, before);
  }
  // The window is empty and 4 is the next free sequence, so there is no frame that this acceptance
  // could belong to.
  PersistedDevice empty = device_with_pending(4, 3);
  EXPECT_FALSE(accept_outgoing_change(empty, 4).ok());
}

TEST(LinkRules, PhoneAckReleasesEverythingUpToIt) {
  PersistedDevice device = device_with_pending(3, 7);
  // Unlike a relay acceptance, one ack may release several frames: 3, 4 and 5 go together. The
  // accepted sequence moves to 5 as well, so a late acceptance of any of them counts as already
  // released.
  ASSERT_TRUE(reconcile_peer_ack(device, 5).ok());
  EXPECT_EQ(pending_sequences(device), (std::vector<std::uint64_t>{6, 7}));
  EXPECT_EQ(device.last_peer_ack, 5u);
  EXPECT_EQ(device.last_relay_accepted_sequence, 5u);

  // A lower ack than before, or one of a frame never sealed, is refused.
  for (std::uint64_t bad : {4u, 8u}) {
    // The ack now stands at 5 and the highest sealed sequence is 7, so 4 goes backwards and 8
    // names a frame that does not exist yet.
    PersistedDevice before = device;
    auto result = reconcile_peer_ack(device, bad);
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_EQ(result.error(), "invalid Remote peer ACK");
    EXPECT_EQ(device, before);
  }
}

TEST(LinkRules, IncomingOrderTable) {
  // These counters set the bounds for the table: sequences up to 9 are duplicates, 10 is next,
  // anything higher is a gap, and an ack must lie from 2 to 7.
  PersistedDevice device = device_with_pending(3, 7);  // next outgoing 8
  device.last_incoming_sequence = 9;
  device.last_peer_ack = 2;
  struct Case {
    std::uint64_t sequence;
    std::uint64_t ack;
    const char* outcome;
  };
  const Case cases[] = {
      {9, 0, "duplicate"},  // a duplicate is not looked at further
      {1, 99, "duplicate"},
      {10, 2, "next"},
      {10, 7, "next"},
      {11, 2, "Remote sequence gap"},
      {10, 1, "invalid Remote peer ACK"},
      {10, 8, "invalid Remote peer ACK"},
  };
  for (const auto& c : cases) {
    auto order = check_incoming_order(device, incoming(c.sequence, c.ack));
    std::string outcome = !order.ok()                          ? order.error()
                          : *order == IncomingOrder::Duplicate ? "duplicate"
                                                               : "next";
    EXPECT_EQ(outcome, c.outcome) << c.sequence << "/" << c.ack;
  }
  // The error kind is checked besides the text, so a caller can tell a gap from other refusals
  // without comparing messages.
  EXPECT_EQ(check_incoming_order(device, incoming(11, 2)).error_kind(),
            tenvora::ErrorKind::SequenceGap);
}

TEST(LinkRules, RecordingAFrameLearnsTheKeyOnceAndRefusesAChange) {
  const TestPhone phone = make_phone();
  PersistedDevice device = device_for(phone, /*exchange_known=*/false);
  ASSERT_TRUE(record_incoming(device, phone.exchange_text, incoming(1, 0)).ok());
  EXPECT_EQ(device.peer_exchange_public_key, phone.exchange_text);
  EXPECT_EQ(device.last_incoming_sequence, 1u);

  PersistedDevice before = device;
  auto changed = record_incoming(device, make_phone(7).exchange_text, incoming(2, 0));
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error(), "Remote exchange key changed");
  // Frame 2 must stay uncounted, or a later delivery of it would be taken for a duplicate.
  EXPECT_EQ(device.last_incoming_sequence, before.last_incoming_sequence);
}

// Marks of frames answered ahead stay in order, once each, and go as the count passes them.
TEST(LinkRules, MarksOfFramesAnsweredAheadGoAsTheCountPassesThem) {
  const TestPhone phone = make_phone();
  PersistedDevice device = device_for(phone);
  // The marks arrive out of order and 3 comes twice, yet the list ends up as 3, 4, 5.
  for (const std::uint64_t s : {5, 3, 4, 3}) mark_answered_ahead(device, s);
  EXPECT_EQ(device.answered_ahead, (std::vector<std::uint64_t>{3, 4, 5}));
  EXPECT_TRUE(answered_ahead(device, 4));
  EXPECT_FALSE(answered_ahead(device, 2));
  ASSERT_TRUE(record_incoming(device, phone.exchange_text, incoming(1, 0)).ok());
  EXPECT_EQ(device.answered_ahead, (std::vector<std::uint64_t>{3, 4, 5}));
  // Moving the count by hand leaves the marks alone; they are dropped by the next record_incoming.
  // Recording 4 then removes both 3 and 4 and keeps 5, which is still ahead of the count.
  device.last_incoming_sequence = 3;
  ASSERT_TRUE(record_incoming(device, phone.exchange_text, incoming(4, 0)).ok());
  EXPECT_EQ(device.answered_ahead, std::vector<std::uint64_t>{5});
  // A counted frame no longer has a mark, so this answers false for it; from then on the count
  // alone shows that it was dealt with.
  EXPECT_FALSE(answered_ahead(device, 4));
}

TEST(LinkRules, NextSendTable) {
  PersistedDevice quiet = device_for(make_phone());
  PersistedDevice acked = quiet;
  acked.last_incoming_sequence = 9;
  PersistedDevice pending = device_with_pending(3, 4);
  pending.last_incoming_sequence = 9;

  auto nothing = next_send(quiet, std::nullopt);
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ(nothing->kind, NextSend::Kind::Nothing);

  auto ack = next_send(acked, std::nullopt);
  ASSERT_TRUE(ack.ok());
  EXPECT_EQ(ack->kind, NextSend::Kind::Ack);
  EXPECT_EQ(ack->text, R"({"v":1,"type":"relay.ack","ack":9})");

  // An acknowledgement of 9 is due here too, but a pending frame goes first, and the oldest one is
  // chosen.
  auto frame = next_send(pending, std::nullopt);
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(frame->kind, NextSend::Kind::Frame);
  EXPECT_EQ(frame->sequence, 3u);
  EXPECT_EQ(frame->text, "frame-3");

  // One frame in flight at a time: nothing else goes out, not even an acknowledgement.
  auto busy = next_send(pending, 3);
  ASSERT_TRUE(busy.ok());
  EXPECT_EQ(busy->kind, NextSend::Kind::Nothing);
}

// The second argument is the sequence the relay accepted, the third the one in flight. Judging
// does not change the record: 3 is still unreleased when it is asked about again at the end.
TEST(LinkRules, AcceptedVerdicts) {
  PersistedDevice device = device_with_pending(3, 5);
  EXPECT_EQ(judge_accepted(device, 2, 3), AcceptedVerdict::AlreadyReleased);
  EXPECT_EQ(judge_accepted(device, 2, std::nullopt), AcceptedVerdict::AlreadyReleased);
  EXPECT_EQ(judge_accepted(device, 3, 3), AcceptedVerdict::ReleaseInFlight);
  EXPECT_EQ(judge_accepted(device, 4, 3), AcceptedVerdict::Unexpected);
  // Frame 3 is first in the window, and accept_outgoing_change would release it, but with nothing
  // in flight the relay cannot be answering a send.
  EXPECT_EQ(judge_accepted(device, 3, std::nullopt), AcceptedVerdict::Unexpected);
}

// Acks share the limit of outgoing sequences: 2^53 - 1 is the last value that can be written.
TEST(LinkRules, AckFrameRefusesValuesBeyondTheWireRange) {
  EXPECT_TRUE(ack_frame_text((1ull << 53) - 1).ok());
  EXPECT_FALSE(ack_frame_text(1ull << 53).ok());
}

}  // namespace
