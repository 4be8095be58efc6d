/*
 * Checks how ready events become sealed frames on a device record and how many a sender may seal
 * at once. ReadyEvents and ReadAhead bound what is gathered; OwnFrames works out a sender's room
 * from the sequences it queued and the record's counters; seal_batch then appends frames under
 * consecutive sequences until the room is used or a seal is refused. Tests that need a record
 * build a fresh one and move its counters by hand, so the accepted and next sequences must be kept
 * in step with the pending frames.
 */
#include <gtest/gtest.h>

#include "phone_side.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote_transport/jobs/ready_events.hpp"
#include "tenvora_remote_transport/link/link_rules.hpp"
#include "tenvora_remote_transport/link/own_frames.hpp"
#include "tenvora_remote_transport/link/sealed_batch.hpp"
#include "test_support.hpp"

// How a task's stream gathers the events that are ready and seals them together: each its own
// frame in order, never more than the stream's own share of the window or what the window leaves
// streamed output.
namespace {

using namespace tenvora_remote_transport;
using namespace protocol_test;

// The sender id and the sealing identity come from separate make_desktop calls, so these tests
// rely on that helper giving the same identity each time.
RemoteEvent delta_event(std::string text) {
  return event_with(key_id(make_desktop().identity_public()),
                    MessageDelta{"task-1", "stream-1", std::move(text)});
}

std::vector<RemoteEvent> delta_events(std::size_t count) {
  std::vector<RemoteEvent> events;
  for (std::size_t i = 0; i < count; ++i)
    events.push_back(delta_event("piece " + std::to_string(i)));
  return events;
}

// The texts the phone opens from the device's pending frames, in their order.
std::vector<std::string> opened_texts(const PersistedDevice& device, const TestPhone& phone) {
  std::vector<std::string> texts;
  for (const auto& pending : device.pending) {
    auto decoded = RelayFrame::decode(pending.raw);
    // Frames that fail to decode or open are left out of the result, so a caller must compare its
    // size with pending before indexing into it.
    if (!decoded) continue;
    const auto& frame = std::get<RelayFrame::Ciphertext>(decoded->value).frame;
    EXPECT_EQ(frame.sequence, pending.sequence);
    auto opened = phone_open(phone, make_desktop(), frame);
    // std::get throws for another payload type, so this helper suits only records whose pending
    // frames all hold message deltas.
    if (opened) texts.push_back(std::get<MessageDelta>(opened->payload.value).delta);
  }
  return texts;
}

TEST(BatchRules, ASealedBatchTakesConsecutiveSequencesInOrderUpToItsRoom) {
  const TestPhone phone = make_phone();
  struct Case {
    const char* what;
    std::size_t pending_before;  // frames of others already waiting
    std::size_t events;
    std::size_t room;
    std::size_t sealed;
    bool refused;  // the window stopped the batch
  };
  const Case cases[] = {
      {"all ready events in one go", 0, 4, 4, 4, false},
      {"no more than the sender's room", 0, 6, 4, 4, false},
      {"fewer ready than room", 0, 2, 4, 2, false},
      {"the window's last places stay for replies", 54, 4, 4, 2, true},
      {"a window already at the streams' limit takes none", 56, 3, 4, 0, true},
  };
  for (const auto& c : cases) {
    PersistedDevice device = device_for(phone);
    device.next_outgoing_sequence = 11;
    device.last_relay_accepted_sequence = 10;
    device.last_incoming_sequence = 5;
    // The frames of others are deltas too, so pending_before can be 56 at most: one more delta
    // would be refused and the assertion would end the test.
    while (device.pending.size() < c.pending_before)
      ASSERT_TRUE(seal_and_append(device, make_desktop(), delta_event("other")).ok()) << c.what;
    // Read after the filling, which moves the counter: with 54 frames of others it is 11 + 54 =
    // 65, and the two events that fit take 65 and 66.
    const std::uint64_t first = device.next_outgoing_sequence;
    const tenvora_remote::protocol::RouteKeys keys(make_desktop(), device);
    const auto events = delta_events(c.events);

    // Using up the room is not a stop: six events with room for four seal four and leave stopped
    // empty. With 54 already pending, two seal, the third meets the limit of 56, and stopped holds
    // that refusal.
    const SealedBatch batch = seal_batch(device, keys, events, c.room);

    std::vector<std::uint64_t> expected;
    for (std::size_t i = 0; i < c.sealed; ++i) expected.push_back(first + i);
    EXPECT_EQ(batch.sequences, expected) << c.what;
    EXPECT_EQ(device.next_outgoing_sequence, first + c.sealed) << c.what;
    EXPECT_EQ(device.pending.size(), c.pending_before + c.sealed) << c.what;
    EXPECT_LE(device.pending.size(), kAckWindow - kReplyReserve) << c.what;
    ASSERT_EQ(batch.stopped.has_value(), c.refused) << c.what;
    if (c.refused) {
      EXPECT_EQ(batch.stopped->message, "Remote ACK window is full") << c.what;
    }
    const auto texts = opened_texts(device, phone);
    ASSERT_EQ(texts.size(), device.pending.size()) << c.what;
    for (std::size_t i = 0; i < c.sealed; ++i)
      EXPECT_EQ(texts[c.pending_before + i], "piece " + std::to_string(i)) << c.what;
  }
}

TEST(BatchRules, AnEventThatCannotBeSealedStopsTheBatchKeepingThoseBeforeIt) {
  PersistedDevice device = device_for(make_phone());
  const tenvora_remote::protocol::RouteKeys keys(make_desktop(), device);
  auto events = delta_events(3);
  // The third would take a sequence past the wire's range.
  device.next_outgoing_sequence = (std::uint64_t{1} << 53) - 2;
  // With nothing pending, the accepted sequence has to sit just below the next one, so it moves
  // along with it.
  device.last_relay_accepted_sequence = device.next_outgoing_sequence - 1;

  const SealedBatch batch = seal_batch(device, keys, events, 4);

  // The first two events take the last two sequences below 2^53 and stay sealed although the third
  // is refused.
  EXPECT_EQ(batch.sequences, (std::vector<std::uint64_t>{(std::uint64_t{1} << 53) - 2,
                                                         (std::uint64_t{1} << 53) - 1}));
  ASSERT_TRUE(batch.stopped.has_value());
  EXPECT_EQ(device.pending.size(), 2u);
  // The second seal leaves the counter at 2^53, itself out of range, and the refused third event
  // does not move it.
  EXPECT_EQ(device.next_outgoing_sequence, std::uint64_t{1} << 53);
}

TEST(BatchRules, TheSendersRoomGrowsAsItsOwnFramesLeaveTheWindow) {
  OwnFrames own(4);
  PersistedDevice device = device_for(make_phone());
  device.last_relay_accepted_sequence = 10;
  EXPECT_EQ(own.room(device), 4u);
  for (std::uint64_t s = 11; s <= 13; ++s) own.queued(s);
  // Frames 11 to 13 all lie above the accepted sequence 10, so three of the four places are taken.
  EXPECT_EQ(own.room(device), 1u);
  EXPECT_FALSE(own.full(device));
  own.queued(14);
  EXPECT_EQ(own.room(device), 0u);
  EXPECT_TRUE(own.full(device));
  // Released in order, by the relay or the phone: two left.
  device.last_relay_accepted_sequence = 12;
  // OwnFrames is not told of a release; it reads the record. Accepting up to 12 frees 11 and 12,
  // while 13 and 14 still count.
  EXPECT_EQ(own.room(device), 2u);
  // An accepted sequence past the sender's last frame, 14, frees its whole share and no more than
  // that: the room stays at the limit of 4.
  device.last_relay_accepted_sequence = 20;
  EXPECT_EQ(own.room(device), 4u);
}

// A task's stream has no room until the phone's frame that asked for it is counted (with the
// replies that announce the task), however empty the window.
TEST(BatchRules, AStreamHasNoRoomBeforeTheFrameThatAskedForItIsCounted) {
  OwnFrames own(4, 7);
  PersistedDevice device = device_for(make_phone());
  device.last_incoming_sequence = 6;
  EXPECT_EQ(own.room(device), 0u);
  EXPECT_EQ(own.batch(device, 2), 0u);
  // Nothing has been queued here, so full means that there is no room now, not that the share has
  // been used up.
  EXPECT_TRUE(own.full(device));
  device.last_incoming_sequence = 7;
  EXPECT_EQ(own.room(device), 4u);
  EXPECT_EQ(own.batch(device, 2), 2u);
}

// A sender aims for the smaller of what it has ready and its limit, and seals that many or none.
// With limit 4 and one frame waiting the room is 3: four ready seal none, three ready seal three.
// Six ready in an empty window aim for four, not six, so a long queue cannot block itself.
TEST(BatchRules, ASenderSealsOnceAllItHasReadyOrItsWholeShareFits) {
  struct Case {
    const char* what;
    std::size_t limit;
    std::size_t waiting;  // its own frames still in the window
    std::size_t ready;
    std::size_t sealed;
  };
  const Case cases[] = {
      {"an empty window takes the whole batch", 4, 0, 4, 4},
      {"a batch waits rather than go piecemeal", 4, 1, 4, 0},
      {"three of a batch of three fit", 4, 1, 3, 3},
      {"a lone event goes at the first free place", 4, 3, 1, 1},
      {"two ready and two places", 4, 2, 2, 2},
      {"two ready and three places", 4, 1, 2, 2},
      {"more ready than the share: the whole share", 4, 0, 6, 4},
      {"a full share seals none", 4, 4, 1, 0},
      {"a page sender's one place", 1, 0, 1, 1},
      {"a page sender's page still waiting", 1, 1, 1, 0},
  };
  for (const auto& c : cases) {
    OwnFrames own(c.limit);
    PersistedDevice device = device_for(make_phone());
    device.last_relay_accepted_sequence = 10;
    // Sequences start just above the accepted 10, so each queued frame still counts as waiting.
    for (std::size_t i = 1; i <= c.waiting; ++i) own.queued(10 + i);
    EXPECT_EQ(own.batch(device, c.ready), c.sealed) << c.what;
    EXPECT_LE(own.batch(device, c.ready), own.room(device)) << c.what;
  }
}

TEST(BatchRules, ReadyEventsFillUpToTheStreamsShareAndComeOutInOrder) {
  ReadyEvents ready(kStreamFramesInWindow);
  EXPECT_TRUE(ready.empty());
  // The loop stops one short of the share: add returns true only for the event that fills it,
  // which tells the caller to stop gathering.
  for (std::size_t i = 0; i + 1 < kStreamFramesInWindow; ++i)
    EXPECT_FALSE(ready.add(MessageDelta{"t", "s", std::to_string(i)})) << i;
  // A different payload type in the last place shows that kinds mix in one batch without changing
  // order.
  EXPECT_TRUE(ready.add(ToolStarted{"t", "call_1", "read", "{}"}));
  EXPECT_EQ(ready.size(), kStreamFramesInWindow);
  const auto batch = ready.take();
  EXPECT_TRUE(ready.empty());
  ASSERT_EQ(batch.size(), kStreamFramesInWindow);
  for (std::size_t i = 0; i + 1 < kStreamFramesInWindow; ++i)
    EXPECT_EQ(std::get<MessageDelta>(batch[i].value).delta, std::to_string(i));
  EXPECT_EQ(batch.back().event_type(), "tool.started");
}

TEST(BatchRules, ReadingAheadStopsAtItsMessagesOrItsBytes) {
  const ReadAhead ahead{3, 1000};
  struct Case {
    std::size_t messages;
    std::size_t bytes;
    bool more;
  };
  const Case cases[] = {{0, 0, true}, {2, 999, true}, {3, 0, false}, {1, 1000, false}};
  // Both counts must be below their limits to read on; reaching either one exactly, 3 messages or
  // 1000 bytes, is enough to stop.
  for (const auto& c : cases)
    EXPECT_EQ(ahead.wants_more(c.messages, c.bytes), c.more) << c.messages << " " << c.bytes;
}

}  // namespace
