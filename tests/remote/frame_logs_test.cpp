/*
 * Checks how the Remote state store keeps waiting frames in one log per route beside remote.json,
 * and what it makes of logs that are torn, damaged, stale or out of step with that file. The
 * helpers at the top build a device with a chosen run of sequences and the matching log records,
 * so a test can write files by hand or save through the store, then load them back and compare.
 * remote.json decides what counts: its last accepted and next outgoing sequences bound the frames
 * that must come out of the log. Different fill letters give frames of one sequence different
 * texts, which shows which record was taken. The last part replaces the store's file steps with
 * ones that stop partway, and reruns a save once for each step it makes.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/fixtures.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/state/frame_log.hpp"
#include "tenvora_remote/state/state_codec.hpp"
#include "tenvora_remote/state/state_store.hpp"
#include "tenvora_remote/state/validation.hpp"

namespace frame_logs_test {
namespace {

using namespace tenvora_remote;
using remote_test::TempDir;

// Built once and shared, so the states made here and the device checks in load_and_check work from
// the same identity.
const IdentityMaterial& identity() {
  static const IdentityMaterial value = remote_test::fixed_identity();
  return value;
}

// A ciphertext frame text of the given sequence, acknowledging 2, about `size` bytes long.
std::string frame(std::uint64_t sequence, std::size_t size = 64, char fill = 'A') {
  protocol::CiphertextFrame body{"AAAAAAAAAAAAAAAAAAAAAA", sequence, 2, 1, "AAAAAAAAAAAAAAAA",
                                 std::string(size, fill)};
  return *protocol::RelayFrame::encode({protocol::RelayFrame::Ciphertext{body}});
}

// One phone whose frames `first`..`last` wait (none when last < first).
PersistedRemoteState state_with(std::uint64_t first, std::uint64_t last, std::size_t size = 64) {
  // The two counters frame the run: state_with(5, 7) has 4 as the last accepted sequence and 8 as
  // the next one, with 5, 6 and 7 waiting. state_with(5, 4) gives 4 and 5 with nothing waiting.
  PersistedRemoteState state = PersistedRemoteState::fresh(identity());
  PersistedDevice device = remote_test::paired_device(identity(), remote_test::route_of(7), 9);
  // Matches the 2 that frame() writes as the acknowledged sequence into its frames.
  device.last_incoming_sequence = 2;
  device.last_relay_accepted_sequence = first - 1;
  device.next_outgoing_sequence = last + 1;
  for (std::uint64_t s = first; s <= last; ++s) device.pending.push_back({s, frame(s, size)});
  state.devices.push_back(std::move(device));
  return state;
}

// Names the log of route 7, the route that state_with gives its device.
std::string log_name() {
  return frame_log_name(remote_test::route_of(7));
}

// Log bytes for the frames first to last, one record after another. Calls can be joined with + to
// lay out any history of appends, and another fill gives records of the same sequences with other
// texts.
std::string records(std::uint64_t first, std::uint64_t last, char fill = 'A') {
  std::string bytes;
  for (std::uint64_t s = first; s <= last; ++s)
    bytes += encode_frame_record({s, frame(s, 64, fill)});
  return bytes;
}

// remote.json as this build writes it: no frame inline.
void write_apart(const TempDir& dir, const PersistedRemoteState& state) {
  remote_test::write_text(dir / "remote.json", encode_state(state, FramePlacement::Apart));
}

// Loads with a fresh store, so nothing held in memory by an earlier store can help, then runs the
// checks on each device. An error may come from the load or from the checks; callers see only its
// text.
tenvora::Result<PersistedRemoteState> load_and_check(const TempDir& dir) {
  auto loaded = FileRemoteStateStore(dir / "remote.json").load();
  if (!loaded) return std::move(loaded).take_error();
  if (!loaded->has_value()) return tenvora::fail("no state");
  for (const auto& device : (*loaded)->devices) {
    if (auto valid = validate_persisted_device(device, identity()); !valid)
      return std::move(valid).take_error();
  }
  return std::move(**loaded);
}

// Reads the first device only; at() throws if the state has none.
std::vector<std::uint64_t> sequences_of(const PersistedRemoteState& state) {
  std::vector<std::uint64_t> out;
  for (const auto& frame : state.devices.at(0).pending) out.push_back(frame.sequence);
  return out;
}

// One directory layout and what loading it must give. The name becomes part of the test's name, so
// it must be unique in the suite and made of letters, digits or underscores.
struct LoadCase {
  const char* name;
  std::function<void(const TempDir&)> write;
  std::vector<std::uint64_t> pending;  // what loads, when it passes
  const char* error;                   // empty: it passes the checks
};

class LoadTable : public ::testing::TestWithParam<LoadCase> {};

// Runs one row: writes the files, loads and checks them, then expects either the listed sequences
// or exactly the listed error text.
TEST_P(LoadTable, LoadsWhatWasCommittedAndRefusesWhatIsBroken) {
  TempDir dir;
  GetParam().write(dir);
  auto loaded = load_and_check(dir);
  if (std::string(GetParam().error).empty()) {
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(sequences_of(*loaded), GetParam().pending);
    // The sequences alone would not show which of two records was used. frame() fills with A by
    // default, so a text taken from a record filled with B fails here.
    for (const auto& f : loaded->devices.at(0).pending) EXPECT_EQ(f.raw, frame(f.sequence));
  } else {
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), GetParam().error);
  }
}

const std::vector<std::uint64_t> kFiveToSeven{5, 6, 7};

INSTANTIATE_TEST_SUITE_P(
    Forms, LoadTable,
    ::testing::Values(
        LoadCase{"FramesInline",
                 [](const TempDir& d) {
                   remote_test::write_text(d / "remote.json", encode_state(state_with(5, 7)));
                 },
                 kFiveToSeven, ""},
        LoadCase{"InlineFramesStandOverALog",
                 [](const TempDir& d) {
                   remote_test::write_text(d / "remote.json", encode_state(state_with(5, 7)));
                   // The log holds the same sequences 5 to 7 with B texts, so the load passes only
                   // if the frames in remote.json win.
                   remote_test::write_text(d / log_name(), records(5, 7, 'B'));
                 },
                 kFiveToSeven, ""},
        LoadCase{"FramesInALog",
                 [](const TempDir& d) {
                   write_apart(d, state_with(5, 7));
                   // Records 1 to 4 are at or below the last accepted sequence, 4, as after a
                   // release that left the log as it was. They must be skipped, not taken as
                   // waiting.
                   remote_test::write_text(d / log_name(), records(1, 7));
                 },
                 kFiveToSeven, ""},
        LoadCase{"NothingWaitsAndNoLog",
                 [](const TempDir& d) { write_apart(d, state_with(5, 4)); },
                 {},
                 ""},
        LoadCase{"TornFinalRecord",
                 [](const TempDir& d) {
                   write_apart(d, state_with(5, 7));
                   // Half of record 8 follows the whole ones. The next sequence is 8, so
                   // remote.json never counted that frame and losing it is no error.
                   const std::string next = encode_frame_record({8, frame(8)});
                   remote_test::write_text(d / log_name(),
                                           records(5, 7) + next.substr(0, next.size() / 2));
                 },
                 kFiveToSeven, ""},
        LoadCase{"ZeroedFinalRecord",
                 [](const TempDir& d) {
                   write_apart(d, state_with(5, 7));
                   std::string next = encode_frame_record({8, frame(8)});
                   // The first 20 bytes and the last one stay, so the record has its full length
                   // and a readable sequence and size, but its content no longer fits its check.
                   std::fill(next.begin() + 20, next.end() - 1, '\0');
                   remote_test::write_text(d / log_name(), records(5, 7) + next);
                 },
                 kFiveToSeven, ""},
        LoadCase{"RecordsNeverCountedAreLeftOut",
                 [](const TempDir& d) {
                   write_apart(d, state_with(5, 7));
                   // Records 8 and 9 are whole and pass their check, but the next outgoing
                   // sequence is still 8, so they belong to no committed state.
                   remote_test::write_text(d / log_name(), records(5, 7) + records(8, 9, 'B'));
                 },
                 kFiveToSeven, ""},
        LoadCase{"ARecordWrittenAgainVoidsTheOnesFromItsSequenceOn",
                 [](const TempDir& d) {
                   write_apart(d, state_with(5, 7));
                   // The second record 7 voids the B records 7, 8 and 9 before it. The B record 8
                   // after it is not void, but it is not counted either, as the next sequence is
                   // 8. What remains is 5, 6 and the A text of 7.
                   remote_test::write_text(d / log_name(), records(5, 6) + records(7, 9, 'B') +
                                                               records(7, 7) + records(8, 8, 'B'));
                 },
                 kFiveToSeven, ""},
        // Frames 7 and 8 of a save that failed, then 7 again: the old 8 is never taken back.
        LoadCase{"AVoidedRecordIsNotTakenBack",
                 [](const TempDir& d) {
                   // Here the next sequence is 9, so frame 8 is counted. The only record of 8
                   // comes before the second 7 and is void, so the frames end at 7 and the load is
                   // refused rather than filled up with the old text.
                   write_apart(d, state_with(5, 8));
                   remote_test::write_text(d / log_name(),
                                           records(5, 6) + records(7, 8, 'B') + records(7, 7));
                 },
                 {},
                 "invalid Remote pending sequence tail"},
        LoadCase{"ACountedFrameMissingFromTheLog",
                 [](const TempDir& d) {
                   write_apart(d, state_with(5, 7));
                   remote_test::write_text(d / log_name(), records(5, 6));
                 },
                 {},
                 "invalid Remote pending sequence tail"},
        LoadCase{"NoLogForCountedFrames",
                 [](const TempDir& d) { write_apart(d, state_with(5, 7)); },
                 {},
                 "invalid Remote pending sequence tail"},
        LoadCase{"AGapInTheLog",
                 [](const TempDir& d) {
                   write_apart(d, state_with(5, 7));
                   // The last frame is 7, as the counters demand, so the end of the run looks
                   // right; it is the missing 6 between them that is refused.
                   remote_test::write_text(d / log_name(), records(5, 5) + records(7, 7));
                 },
                 {},
                 "invalid Remote pending window"},
        LoadCase{"ARecordFailingItsCheckEndsTheLog",
                 [](const TempDir& d) {
                   write_apart(d, state_with(5, 7));
                   std::string bytes = records(5, 7);
                   // Flips one bit inside the text of frame 6. Reading stops there, so the intact
                   // record 7 behind it is not used either; the frames end at 5 where 7 is
                   // expected.
                   bytes[bytes.find(frame(6)) + 30] ^= 1;
                   remote_test::write_text(d / log_name(), bytes);
                 },
                 {},
                 "invalid Remote pending sequence tail"},
        LoadCase{"ALogRecordThatIsNoFrame",
                 [](const TempDir& d) {
                   write_apart(d, state_with(5, 7));
                   // The record for 7 is well formed and passes its check, so the refusal comes
                   // from parsing its text as a Relay frame.
                   remote_test::write_text(d / log_name(),
                                           records(5, 6) + encode_frame_record({7, "not json"}));
                 },
                 {},
                 "invalid Relay frame"},
        LoadCase{"ALogFrameOfAnotherSequence",
                 [](const TempDir& d) {
                   write_apart(d, state_with(5, 7));
                   // The record's header says 7 while the frame in it carries 8. The two must
                   // agree, or a frame would wait under a sequence that is not its own.
                   remote_test::write_text(d / log_name(),
                                           records(5, 6) + encode_frame_record({7, frame(8)}));
                 },
                 {},
                 "invalid Remote pending frame"},
        LoadCase{"TooManyInTheLog",
                 [](const TempDir& d) {
                   // 65 frames wait, one more than the fullest state that the tests below save.
                   // The log is complete, so it is the count alone that is refused, with the same
                   // error as for inline frames.
                   write_apart(d, state_with(1, 65));
                   remote_test::write_text(d / log_name(), records(1, 65));
                 },
                 {},
                 "invalid Remote sequence state"},
        LoadCase{"TooManyInline",
                 [](const TempDir& d) {
                   remote_test::write_text(d / "remote.json", encode_state(state_with(1, 65)));
                 },
                 {},
                 "invalid Remote sequence state"},
        LoadCase{"DuplicateInline",
                 [](const TempDir& d) {
                   auto state = state_with(5, 7);
                   // Leaves 5, 5, 7: the count and the last sequence are still right, so only a
                   // check of each step in the run notices the repeat.
                   state.devices[0].pending[1] = state.devices[0].pending[0];
                   remote_test::write_text(d / "remote.json", encode_state(state));
                 },
                 {},
                 "invalid Remote pending window"},
        LoadCase{"InlinePastTheNextSequence",
                 [](const TempDir& d) {
                   auto state = state_with(5, 7);
                   // The state keeps 8 as its next sequence, so a waiting frame 8 would be a
                   // number that is still to be given out.
                   state.devices[0].pending.push_back({8, frame(8)});
                   remote_test::write_text(d / "remote.json", encode_state(state));
                 },
                 {},
                 "invalid Remote pending window"},
        LoadCase{"ALogOfARouteThatIsGone",
                 [](const TempDir& d) {
                   write_apart(d, state_with(5, 7));
                   remote_test::write_text(d / log_name(), records(5, 7));
                   // No device in remote.json has route 8, so its log must neither add frames nor
                   // make the load fail.
                   remote_test::write_text(d / frame_log_name(remote_test::route_of(8)),
                                           records(1, 3, 'B'));
                 },
                 kFiveToSeven, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A header's size is taken only up to the largest frame: past it the record is broken, however
// the bytes after it look, and reading ends there.
struct HeaderCase {
  // A third record put after two good ones, and whether reading should get past its header.
  const char* name;
  std::string size_field;  // empty: the record's own size
  std::size_t raw_bytes;
  bool read;
};

class OversizedHeader : public ::testing::TestWithParam<HeaderCase> {};

// Puts the record after records 1 and 2 and checks both the frames returned and the byte count up
// to which the log is whole. A refused record must leave that count at the end of record 2.
TEST_P(OversizedHeader, EndsTheLogBeforeAnyByteOfTheRecordIsTaken) {
  const std::string good = records(1, 2);
  // Plain x bytes are no Relay frame, yet the largest size is read: read_frame_log checks the
  // record and leaves parsing the text to later.
  const std::string raw(GetParam().raw_bytes, 'x');
  std::string third = encode_frame_record({3, raw});
  if (!GetParam().size_field.empty()) {
    // The same check over the same bytes, under another size.
    const auto check_at = third.find(' ', 2) + 1;
    // Searching from index 2 skips the sequence digit and its space, so check_at lies just after
    // the size field. The 17 characters taken from there are the rest of the header, followed by
    // the unchanged bytes.
    third = "3 " + GetParam().size_field + " " + third.substr(check_at, 17) + raw;
  }
  // The bounds 0 and 4 let sequence 3 through, as the largest-frame case shows, so only the size
  // can keep it out.
  const auto log = read_frame_log(good + third, 0, 4);
  std::vector<std::uint64_t> sequences;
  for (const auto& f : log.frames) sequences.push_back(f.sequence);
  if (GetParam().read) {
    EXPECT_EQ(sequences, (std::vector<std::uint64_t>{1, 2, 3}));
    // The count covers the third record to its last byte, leaving no remainder that would look
    // like a torn end.
    EXPECT_EQ(log.complete_bytes, good.size() + third.size());
  } else {
    EXPECT_EQ(sequences, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(log.complete_bytes, good.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, OversizedHeader,
    ::testing::Values(HeaderCase{"TheLargestFrame", "", protocol::kMaxRelayFrameBytes, true},
                      HeaderCase{"OneBytePastIt", "", protocol::kMaxRelayFrameBytes + 1, false},
                      // size + 1 wraps to 0, and the byte before the record ends its header.
                      HeaderCase{"TwoToTheSixtyFourMinusOne", "18446744073709551615", 200, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The log's name carries only route ids that make one plain file name.
TEST(FrameLogName, OnlyForPlainRouteIds) {
  // The two functions undo each other for a plain id; each answers a name it does not accept with
  // an empty string.
  EXPECT_EQ(frame_log_name("abc-_9"), "remote-abc-_9.frames");
  EXPECT_EQ(route_of_frame_log("remote-abc-_9.frames"), "abc-_9");
  // Separators and dots are refused, so a route id cannot lead out of the directory or change the
  // file's ending.
  for (const char* route : {"", "../x", "a/b", "a.b"}) EXPECT_EQ(frame_log_name(route), "");
  for (const char* name : {"remote.json", "remote-.frames", "remote-a.b.frames", "x-a.frames"})
    EXPECT_EQ(route_of_frame_log(name), "");
}

// Counts the bytes written through the steps.
struct CountingSteps : FileSteps {
  std::size_t written = 0;
  tenvora::Result<void> write_all(int fd, std::string_view bytes) override {
    written += bytes.size();
    return FileSteps::write_all(fd, bytes);
  }
};

TEST(FrameLogs, ASaveWritesOnlyTheFramesThatAreNew) {
  TempDir dir;
  auto steps = std::make_shared<CountingSteps>();
  FileRemoteStateStore store(dir / "remote.json", steps);
  // 63 frames of 64 KiB each, about 4 MiB in all, so a save that rewrote the log would far exceed
  // the limits below.
  auto state = state_with(11, 73, 64 * 1024);
  ASSERT_TRUE(store.save(state));
  const std::size_t json_bytes = remote_test::read_text(dir / "remote.json").size();
  // Far less than a single frame, so none of them can be inside remote.json.
  EXPECT_LT(json_bytes, 8 * 1024u);

  state.devices[0].pending.push_back({74, frame(74, 64 * 1024)});
  state.devices[0].next_outgoing_sequence = 75;
  steps->written = 0;
  ASSERT_TRUE(store.save(state));
  // Room for remote.json and one frame of 64 KiB with its wrapping and header, but not for a
  // second frame.
  EXPECT_LT(steps->written, json_bytes + 70 * 1024);

  state.devices[0].pending.erase(state.devices[0].pending.begin());
  state.devices[0].last_relay_accepted_sequence = 11;
  steps->written = 0;
  ASSERT_TRUE(store.save(state));
  // Releasing frame 11 adds nothing to the log: only the counters in remote.json change, and the
  // limit leaves no room for copying even one frame.
  EXPECT_LT(steps->written, json_bytes + 1024);

  auto loaded = load_and_check(dir);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, state);
}

TEST(FrameLogs, TheFirstSaveOfAnInlineStateMovesItsFramesToTheLog) {
  TempDir dir;
  const auto before = state_with(5, 7);
  remote_test::write_text(dir / "remote.json", encode_state(before));
  FileRemoteStateStore store(dir / "remote.json");
  auto loaded = store.load();
  ASSERT_TRUE(loaded && loaded->has_value());
  // Loading alone gives the same state from the inline form; the move to the log happens only in
  // the save that follows.
  ASSERT_EQ(**loaded, before);
  ASSERT_TRUE(store.save(**loaded));
  EXPECT_EQ(remote_test::read_text(dir / "remote.json"),
            encode_state(before, FramePlacement::Apart));
  // The frames have left remote.json, so the load below can get them only from the log.
  EXPECT_NE(remote_test::read_text(dir / "remote.json").find("\"pending\": []"), std::string::npos);
  auto again = load_and_check(dir);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, before);
}

TEST(FrameLogs, LogsOfRoutesThatAreGoneAreRemovedByTheNextSave) {
  TempDir dir;
  auto state = state_with(5, 7);
  PersistedDevice second = remote_test::paired_device(identity(), remote_test::route_of(8), 10);
  second.last_incoming_sequence = 2;
  second.next_outgoing_sequence = 2;
  second.pending.push_back({1, frame(1)});
  state.devices.push_back(second);
  {
    FileRemoteStateStore store(dir / "remote.json");
    ASSERT_TRUE(store.save(state));
  }
  // A log for route 9, which no state here ever names. The save must clear it away along with the
  // log of route 8, whose device is dropped below.
  const std::string leftover = frame_log_name(remote_test::route_of(9));
  remote_test::write_text(dir / leftover, records(1, 2));
  FileRemoteStateStore store(dir / "remote.json");
  ASSERT_TRUE(store.load());
  state.devices.pop_back();
  ASSERT_TRUE(store.save(state));
  // The exact list also shows that the save leaves no temporary file behind.
  EXPECT_EQ(remote_test::names_in(dir.path()),
            (std::vector<std::string>{log_name(), "remote.json"}));
  auto loaded = load_and_check(dir);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, state);
}

TEST(FrameLogs, ReleasedFramesAreCompactedAway) {
  TempDir dir;
  FileRemoteStateStore store(dir / "remote.json");
  // The frames are large so that releasing most of them passes the size below which a log is left
  // alone.
  auto state = state_with(1, 40, 64 * 1024);
  ASSERT_TRUE(store.save(state));
  const auto full = std::filesystem::file_size(dir / log_name());
  // Thirty released: what they held is more than what is left, and more than the floor.
  auto& device = state.devices[0];
  device.pending.erase(device.pending.begin(), device.pending.begin() + 30);
  device.last_relay_accepted_sequence = 30;
  ASSERT_TRUE(store.save(state));
  // 10 of 40 equal frames are left, a quarter of the old size. Without compaction the file would
  // keep its full length and fail the limit of a third.
  EXPECT_LT(std::filesystem::file_size(dir / log_name()), full / 3);
  auto loaded = load_and_check(dir);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, state);
}

TEST(FrameLogs, ALogWhoseFramesAreAllReleasedIsEmptiedInPlace) {
  TempDir dir;
  FileRemoteStateStore store(dir / "remote.json");
  auto state = state_with(1, 40, 64 * 1024);
  ASSERT_TRUE(store.save(state));
  // The same route with sequences 1 to 40 accepted, 41 next and nothing waiting.
  state = state_with(41, 40);
  ASSERT_TRUE(store.save(state));
  // The file stays, with no bytes in it, for as long as its route has a device.
  EXPECT_EQ(std::filesystem::file_size(dir / log_name()), 0u);
  EXPECT_EQ(remote_test::names_in(dir.path()),
            (std::vector<std::string>{log_name(), "remote.json"}));
  auto loaded = load_and_check(dir);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, state);
}

// A process that stops for good at one step of a save: the steps before it are done, a write
// at it is done by half, and nothing after it happens.
class CrashingSteps : public FileSteps {
 public:
  // crash_at counts from 0: with 0 the first counted step fails, and a negative number means no
  // crash, which a dry run uses to count the steps.
  explicit CrashingSteps(int crash_at) : crash_at_(crash_at) {}
  int steps() const { return steps_; }
  bool crashed() const { return crashed_; }
  bool counting = false;             // steps count, and the crash comes, only once set
  bool refuse_state_rename = false;  // the next rename onto remote.json fails, once

  tenvora::Result<int> create_exclusive(const std::string& path) override {
    if (stop()) return tenvora::fail("crashed");
    return FileSteps::create_exclusive(path);
  }
  tenvora::Result<int> open_append(const std::string& path) override {
    if (stop()) return tenvora::fail("crashed");
    return FileSteps::open_append(path);
  }
  tenvora::Result<void> truncate(int fd, std::uint64_t size) override {
    if (stop()) return tenvora::fail("crashed");
    return FileSteps::truncate(fd, size);
  }
  tenvora::Result<void> protect(int fd) override {
    if (stop()) return tenvora::fail("crashed");
    return FileSteps::protect(fd);
  }
  tenvora::Result<void> write_all(int fd, std::string_view bytes) override {
    if (stop()) {
      // True only at the step where the crash happens. Half of the bytes land, like a torn write;
      // any write after that leaves nothing on disk.
      if (steps_ == crash_at_ + 1)
        (void)FileSteps::write_all(fd, bytes.substr(0, bytes.size() / 2));
      return tenvora::fail("crashed");
    }
    return FileSteps::write_all(fd, bytes);
  }
  tenvora::Result<void> sync(int fd) override {
    if (stop()) return tenvora::fail("crashed");
    return FileSteps::sync(fd);
  }
  tenvora::Result<void> rename(const std::string& from, const std::string& to) override {
    if (stop()) return tenvora::fail("crashed");
    // Only the rename that puts a new remote.json in place is refused, so the log changes of that
    // save have already happened. Clearing the flag lets the next save go through.
    if (refuse_state_rename && to.ends_with("remote.json")) {
      refuse_state_rename = false;
      return tenvora::fail("no rename");
    }
    return FileSteps::rename(from, to);
  }
  tenvora::Result<void> sync_directory(const std::string& dir) override {
    if (stop()) return tenvora::fail("crashed");
    return FileSteps::sync_directory(dir);
  }
  // Has no result to fail with, so after the crash it just leaves the file where it is. It still
  // counts as a step.
  void remove(const std::string& path) override {
    if (!stop()) FileSteps::remove(path);
  }

 private:
  // Counts a step; true from the crash on.
  bool stop() {
    // Steps made while loading or in earlier saves are neither counted nor stopped, so step
    // numbers refer to the save under test alone.
    if (!counting) return false;
    ++steps_;
    // The step is counted before the comparison: with crash_at_ 2, steps 1 and 2 pass and the
    // third one crashes. The flag is never cleared, so all later steps fail too.
    if (crash_at_ >= 0 && steps_ > crash_at_) crashed_ = true;
    return crashed_;
  }
  int crash_at_;
  int steps_ = 0;
  bool crashed_ = false;
};

// One save to be broken off at each of its steps, with the state on disk before it and the state
// it tries to reach.
struct CrashCase {
  const char* name;
  PersistedRemoteState before;  // on disk when the process starts
  bool before_inline;           // written by a build that kept frames inline
  // Saves the process makes before the one it dies in (their outcomes are its own).
  std::function<void(FileRemoteStateStore&, CrashingSteps&)> earlier;
  PersistedRemoteState after;  // the save it dies in
};

// Drops the oldest count frames and moves the accepted sequence along with them, so the run has no
// gap: from 5, 6, 7 with 4 accepted, releasing 1 leaves 6, 7 with 5 accepted. count must not
// exceed the number waiting.
PersistedRemoteState released(PersistedRemoteState state, std::size_t count) {
  auto& device = state.devices[0];
  device.pending.erase(device.pending.begin(),
                       device.pending.begin() + static_cast<std::ptrdiff_t>(count));
  device.last_relay_accepted_sequence += count;
  return state;
}

// Gives each new frame the next outgoing sequence and advances it. After state_with(5, 7),
// queueing 2 adds 8 and 9 and leaves 10 as the next.
PersistedRemoteState queued(PersistedRemoteState state, std::uint64_t count, char fill = 'A') {
  auto& device = state.devices[0];
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t s = device.next_outgoing_sequence++;
    device.pending.push_back({s, frame(s, 64, fill)});
  }
  return state;
}

PersistedRemoteState with_second_route(PersistedRemoteState state) {
  PersistedDevice second = remote_test::paired_device(identity(), remote_test::route_of(8), 10);
  second.last_incoming_sequence = 2;
  second.next_outgoing_sequence = 3;
  second.pending = {{1, frame(1)}, {2, frame(2)}};
  // Put first, so devices[0] is the route that comes or goes. Code that queues on devices[0] after
  // a crash then works on that route's log whenever its device survived.
  state.devices.insert(state.devices.begin(), second);
  return state;
}

std::vector<CrashCase> crash_cases() {
  const auto window = state_with(5, 7);
  // 24 frames of 64 KiB give the compacting and emptying cases enough released bytes to act on;
  // the other cases use small frames.
  const auto big = state_with(1, 24, 64 * 1024);
  return {
      {"QueueingFrames", window, false, nullptr, queued(window, 2)},
      {"MovingInlineFramesWhileQueueing", window, true, nullptr, queued(released(window, 1), 1)},
      {"ReleasingSomeAndCompacting", big, false, nullptr, released(big, 20)},
      {"ReleasingAllAndEmptying", big, false, nullptr, released(big, 24)},
      {"RemovingARoute", with_second_route(window), false, nullptr, window},
      {"AddingARoute", window, false, nullptr, with_second_route(window)},
      {"QueueingAfterAFailedSaveLeftRecords", window, false,
       [](FileRemoteStateStore& store, CrashingSteps& steps) {
         // Its frames reach the log, remote.json is never replaced: they were never counted.
         steps.refuse_state_rename = true;
         // This save appends frames 8 and 9 with B texts. The save under test queues 8 to 10 with
         // A texts, so a leftover B record that was taken back would match neither expected state.
         EXPECT_FALSE(store.save(queued(state_with(5, 7), 2, 'B')));
       },
       queued(window, 3)},
  };
}

// At every step of a save, a crash leaves the state before it or the state after it, whole and
// valid; the next process then queues after it without reusing a sequence's old text.
TEST(FrameLogCrash, EveryStepLeavesTheStateBeforeOrAfterAndTheNextSaveBuildsOnIt) {
  for (const auto& c : crash_cases()) {
    int total = -1;
    // The first pass is a dry run without a crash that sets total to the number of steps. If that
    // is 12, the loop starts over and crashes at steps 0 to 11, each time in a new directory.
    for (int crash_at = 0; total < 0 || crash_at < total; ++crash_at) {
      SCOPED_TRACE(std::string(c.name) + ", crash at step " + std::to_string(crash_at));
      TempDir dir;
      if (c.before_inline) {
        remote_test::write_text(dir / "remote.json", encode_state(c.before));
      } else {
        ASSERT_TRUE(FileRemoteStateStore(dir / "remote.json").save(c.before));
      }
      const bool dry = total < 0;
      auto crashing = std::make_shared<CrashingSteps>(dry ? -1 : crash_at);
      {
        FileRemoteStateStore process(dir / "remote.json", crashing);
        auto loaded = process.load();
        ASSERT_TRUE(loaded && loaded->has_value());
        ASSERT_EQ(**loaded, c.before);
        if (c.earlier) c.earlier(process, *crashing);
        // Set only after the load and the earlier saves, so that step 0 is the first step of the
        // save under test.
        crashing->counting = true;
        (void)process.save(c.after);
      }
      if (dry) {
        ASSERT_FALSE(crashing->crashed());
        total = crashing->steps();
        // The loop's increment turns this into 0, so the first real crash hits the very first
        // step.
        crash_at = -1;
        continue;
      }
      // The save makes the same steps on every run, so a crash_at below total must be reached;
      // otherwise this pass would test a save that finished.
      EXPECT_TRUE(crashing->crashed());
      auto reloaded = load_and_check(dir);
      ASSERT_TRUE(reloaded) << reloaded.error();
      // Which of the two it is depends on whether the new remote.json was in place before the
      // crash; a mix of both is never accepted.
      EXPECT_TRUE(*reloaded == c.before || *reloaded == c.after)
          << "pending " << ::testing::PrintToString(sequences_of(*reloaded));
      // The next process goes on: one more frame, under the next sequence, with a new text.
      const auto next = queued(*reloaded, 1, 'C');
      {
        // A new store with ordinary file steps has only what is on disk, including records the
        // broken save appended but never counted.
        FileRemoteStateStore process(dir / "remote.json");
        ASSERT_TRUE(process.load());
        ASSERT_TRUE(process.save(next));
      }
      auto last = load_and_check(dir);
      ASSERT_TRUE(last) << last.error();
      // If the state before survived, the broken save may have left a record under the sequence
      // now used again. The C text must come back, not that record's A text.
      EXPECT_EQ(*last, next);
    }
    // Guards the loop itself: a save with hardly any steps would pass while checking next to
    // nothing.
    EXPECT_GT(total, 3) << c.name;
  }
}

}  // namespace
}  // namespace frame_logs_test
