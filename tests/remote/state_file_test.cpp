/*
 * These tests pin the saved Remote state from both sides: how its text is decoded and encoded, and
 * how the store puts it on disk. Small string builders assemble version-3 texts that a table feeds
 * to decode_state, while example_state builds a full state whose encoding is compared with golden
 * files and decoded again. The save tests drive FileRemoteStateStore through a steps object that
 * can refuse one file operation at a time, then inspect the directory that is left. Keys, routes
 * and times are fixed, because the golden comparisons are byte for byte.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include "../support/umask.hpp"

#include "support/fixtures.hpp"
#include "tenvora_remote/identifiers.hpp"
#include "tenvora_remote/state/state_codec.hpp"
#include "tenvora_remote/state/state_store.hpp"

namespace {

using namespace tenvora_remote;
using remote_test::TempDir;

// The identity part of a version-3 file; only the reading rules matter here.
const std::string kHead =
    R"({"schema_version":3,"enabled":true,"desktop_id":"d","identity_public_key":"i",)"
    R"("exchange_public_key":"e")";

// The text with its first occurrence of `from` replaced.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // A pattern that is absent makes find return npos, and replace then throws std::out_of_range. A
  // case whose pattern has gone stale therefore fails loudly instead of testing the unchanged
  // text.
  text.replace(text.find(from), from.size(), to);
  return text;
}

// kHead is an object left open, so this adds the devices key and closes both the array and the
// object. The argument goes in as raw JSON: one element, or several already separated by commas.
std::string with_devices(const std::string& devices) {
  return kHead + R"(,"devices":[)" + devices + "]}";
}

// Ten array places in the same order as the keys of device_object, without brackets so that a case
// can append further places before closing the array.
const std::string kDeviceFirstTen =
    R"("r","Phone","ios","2.1",1700000000999,null,"pk",null,"kid","cid")";

// The same ten values under their keys. `extra` lands just before the closing brace, so it has to
// start with its own comma, as in `,"pending":[[1]]`.
std::string device_object(const std::string& extra = "") {
  return R"({"route_id":"r","name":"Phone","platform":"ios","app_version":"2.1",)"
         R"("paired_at_ms":1700000000999,"last_seen_at_ms":null,"peer_identity_public_key":"pk",)"
         R"("peer_exchange_public_key":null,"peer_key_id":"kid","local_capability_key_id":"cid")" +
         extra + "}";
}

// One row of the reading table. `detail` is matched as a substring for Invalid, but for
// Unsupported it has to be the whole version number that ends the message; the other two outcomes
// ignore it.
struct ReadCase {
  const char* name;
  std::string text;
  // decode_state answers with a result around an optional, which gives three shapes: an error
  // (Invalid or Unsupported), success with nothing inside (NoState) and success with a state
  // (Loaded).
  enum { Invalid, NoState, Loaded, Unsupported } outcome;
  std::string detail = "";  // a part of the error text
};

class StateReadTable : public ::testing::TestWithParam<ReadCase> {};

// Each branch first asserts which of those shapes came back, because reading the error of a
// success, or the value of a failure, would not be meaningful.
TEST_P(StateReadTable, FollowsTheReadingRules) {
  const ReadCase& c = GetParam();
  auto result = decode_state(c.text);
  switch (c.outcome) {
    case ReadCase::Invalid:
      ASSERT_FALSE(result) << c.name;
      EXPECT_TRUE(result.error().starts_with("Remote state is invalid: ")) << result.error();
      // An empty detail would match any message, so an Invalid row needs one that names the
      // offending key, position or count.
      EXPECT_NE(result.error().find(c.detail), std::string::npos) << result.error();
      break;
    case ReadCase::Unsupported:
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), "unsupported Remote state version " + c.detail);
      break;
    case ReadCase::NoState:
      // No state is a success, so a caller can tell a file to be ignored from a file that is
      // broken.
      ASSERT_TRUE(result) << result.error();
      EXPECT_FALSE(result->has_value());
      break;
    case ReadCase::Loaded:
      ASSERT_TRUE(result) << result.error();
      EXPECT_TRUE(result->has_value());
      break;
  }
}

// The version is judged before the other keys: version 2 with an unknown `junk` key is no state,
// and version 300 with an unknown `x` is unsupported rather than invalid. Only a plain
// non-negative integer counts as a version, so "3", 3.0, 3e0 and -1 all read as no state. For
// devices in array form, 10 places load and 9 are too few; the ten plus `null,1,0,0,0,[],0` make
// 17, which is too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateReadTable,
    ::testing::Values(
        ReadCase{"empty", "", ReadCase::Invalid, "line 1 column 1"},
        ReadCase{"whitespace", "  \n ", ReadCase::Invalid, "line 2"},
        ReadCase{"trailing text", kHead + "} x", ReadCase::Invalid, "column"},
        ReadCase{"array", "[]", ReadCase::NoState}, ReadCase{"null", "null", ReadCase::NoState},
        ReadCase{"empty object", "{}", ReadCase::NoState},
        ReadCase{"version 2", R"({"schema_version":2,"junk":1})", ReadCase::NoState},
        ReadCase{"version text", R"({"schema_version":"3"})", ReadCase::NoState},
        ReadCase{"version fraction", R"({"schema_version":3.0})", ReadCase::NoState},
        ReadCase{"version exponent", R"({"schema_version":3e0})", ReadCase::NoState},
        ReadCase{"version negative", R"({"schema_version":-1})", ReadCase::NoState},
        ReadCase{"version 4", R"({"schema_version":4})", ReadCase::Unsupported, "4"},
        ReadCase{"version 300", R"({"schema_version":300,"x":[]})", ReadCase::Unsupported, "300"},
        ReadCase{"minimal", kHead + "}", ReadCase::Loaded},
        ReadCase{"unknown top key", kHead + R"(,"extra":1})", ReadCase::Invalid, "`extra`"},
        ReadCase{"enabled missing",
                 R"({"schema_version":3,"desktop_id":"d","identity_public_key":"i",)"
                 R"("exchange_public_key":"e"})",
                 ReadCase::Invalid, "`enabled`"},
        ReadCase{"device extra key", with_devices(device_object(R"(,"color":"red")")),
                 ReadCase::Invalid, "`color`"},
        ReadCase{"device without name",
                 with_devices(replaced(device_object(), R"("name":"Phone",)", "")),
                 ReadCase::Invalid, "`name`"},
        ReadCase{"device as 10 values", with_devices("[" + kDeviceFirstTen + "]"),
                 ReadCase::Loaded},
        ReadCase{"device as 9 values",
                 with_devices(R"(["r","Phone","ios","2.1",1,null,"pk",null,"kid"])"),
                 ReadCase::Invalid, "found 9"},
        ReadCase{"device as 17 values",
                 with_devices("[" + kDeviceFirstTen + R"(,null,1,0,0,0,[],0])"), ReadCase::Invalid,
                 "found 17"},
        ReadCase{"device seen as text",
                 with_devices(replaced(device_object(), R"("last_seen_at_ms":null)",
                                       R"("last_seen_at_ms":"1")")),
                 ReadCase::Invalid, "`last_seen_at_ms`"},
        ReadCase{"pending sequence fraction",
                 with_devices(device_object(R"(,"pending":[{"sequence":5.0,"raw":"x"}])")),
                 ReadCase::Invalid, "`sequence`"},
        ReadCase{"pending as array of 2", with_devices(device_object(R"(,"pending":[[1,"x"]])")),
                 ReadCase::Loaded},
        ReadCase{"pending as array of 1", with_devices(device_object(R"(,"pending":[[1]])")),
                 ReadCase::Invalid, "pending frame"},
        ReadCase{"answered ahead", with_devices(device_object(R"(,"answered_ahead":[4,5])")),
                 ReadCase::Loaded},
        ReadCase{"answered ahead as text",
                 with_devices(device_object(R"(,"answered_ahead":["4"])")), ReadCase::Invalid,
                 "`answered_ahead`"},
        ReadCase{"answered ahead not an array",
                 with_devices(device_object(R"(,"answered_ahead":4)")), ReadCase::Invalid,
                 "`answered_ahead`"},
        ReadCase{"answered ahead negative",
                 with_devices(device_object(R"(,"answered_ahead":[-4])")), ReadCase::Invalid,
                 "`answered_ahead`"},
        // The array form keeps the places it always had; the key has none there.
        ReadCase{"device as 17 values with answered ahead",
                 with_devices("[" + kDeviceFirstTen + R"(,null,1,0,0,0,[],[4]])"),
                 ReadCase::Invalid, "found 17"},
        ReadCase{"task completed text",
                 kHead + R"(,"tasks":[{"route_id":"r","task_id":"t","remote_session_id":"s",)"
                         R"("local_session_id":"l","created_at_ms":1,"completed":"yes"}]})",
                 ReadCase::Invalid, "`completed`"},
        ReadCase{"task as 5 values", kHead + R"(,"tasks":[["r","t","s","l",1]]})",
                 ReadCase::Loaded},
        ReadCase{"task as 4 values", kHead + R"(,"tasks":[["r","t","s","l"]]})", ReadCase::Invalid,
                 "task"},
        ReadCase{"negative integer", with_devices(replaced(device_object(), "1700000000999", "-1")),
                 ReadCase::Invalid, "`paired_at_ms`"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a case name, so "version 2"
      // becomes "version_2". Names must stay distinct after this, so two rows may not differ in
      // punctuation alone. The cast matters because isalnum is undefined for a negative char.
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// Covers both ways a value can be missing: an array that ends after its tenth place, and an object
// without one of its keys.
TEST(StateRead, MissingDeviceKeysTakeTheirDefaults) {
  auto result = decode_state(with_devices("[" + kDeviceFirstTen + "]"));
  ASSERT_TRUE(result && result->has_value());
  const PersistedDevice& device = (**result).devices.at(0);
  EXPECT_EQ(device.app_version, "2.1");
  // Outgoing numbering starts at 1, not 0, when the record does not say otherwise.
  EXPECT_EQ(device.next_outgoing_sequence, 1u);
  EXPECT_TRUE(device.pending.empty());

  // Only app_version is taken out, so the "0" checked below has to come from the default, while
  // the pairing time shows that the neighbouring keys are still read.
  auto object =
      decode_state(with_devices(replaced(device_object(), R"("app_version":"2.1",)", "")));
  ASSERT_TRUE(object && object->has_value()) << object.error();
  EXPECT_EQ((**object).devices.at(0).app_version, "0");
  EXPECT_EQ((**object).devices.at(0).paired_at_ms, 1700000000999u);
  // The array form reads like the object form with the remaining keys missing.
  auto as_array = decode_state(with_devices(R"(["r","Phone","ios","0",1700000000999,null,"pk",)"
                                            R"(null,"kid","cid"])"));
  // The array spells out "0" where the object relied on the default, so equal device lists show
  // that both forms lead to the same record.
  ASSERT_TRUE(as_array && as_array->has_value());
  EXPECT_EQ((**as_array).devices, (**object).devices);
}

// kHead already says `"enabled":true`, so the appended key is the second one. The case shows that
// a duplicate is not refused and that the later false wins.
TEST(StateRead, ARepeatedKeyCountsOnceWithItsLastValue) {
  auto result = decode_state(kHead + R"(,"enabled":false})");
  ASSERT_TRUE(result && result->has_value()) << result.error();
  EXPECT_FALSE((**result).enabled);
}

// This is 2^64 - 1. It does not fit a signed 64-bit integer, and a double would round it to 2^64,
// so the exact match shows that the number passes through neither.
TEST(StateRead, TheLargestUnsignedValueIsRead) {
  auto result = decode_state(
      with_devices(replaced(device_object(), "1700000000999", "18446744073709551615")));
  ASSERT_TRUE(result && result->has_value()) << result.error();
  EXPECT_EQ((**result).devices.at(0).paired_at_ms, 18446744073709551615u);
}

// Golden files: the exact bytes written for a fresh state and for a state with devices, frames
// and tasks, including every string escape.
PersistedRemoteState example_state() {
  // Everything here comes from constants and fixed seeds, so each call yields an equal state.
  // Changing any value changes the encoded text and requires a matching paired.json.
  const IdentityMaterial identity = remote_test::fixed_identity();
  PersistedRemoteState state = PersistedRemoteState::fresh(identity);
  PersistedDevice first = remote_test::paired_device(identity, remote_test::route_of(7), 9);
  PersistedDevice second = remote_test::paired_device(identity, remote_test::route_of(8), 10);
  // One name gathers the hard cases for string output: the quote and backslash, the five control
  // characters with short escapes, \x01 and \x1f which have none, and then \x7f, a slash and a
  // non-ASCII letter.
  second.name = "Ana's \"phone\" \\ \b\t\n\f\r\x01\x1f\x7f/é";
  second.platform = "ios";
  second.app_version = "2.4.1";
  second.last_seen_at_ms = 1765380200123;
  second.peer_exchange_public_key = remote_test::phone_key(11).public_key;
  second.last_local_metadata_hash = "AAAAAAAAAAAAAAAAAAAAAA";
  // The next number to send is one past the frame with sequence 1 that is queued below.
  second.next_outgoing_sequence = 2;
  second.last_incoming_sequence = 3;
  second.last_peer_ack = 1;
  second.pending.push_back({1, R"({"v":1,"type":"relay.ciphertext","sequence":1})"});
  // The order matters: the answered-ahead test changes devices[1] and expects that to be the
  // record with a pending frame.
  state.devices = {first, second};
  PersistedRemoteTask task;
  task.route_id = first.route_id;
  task.task_id = "task-17";
  task.remote_session_id = "phone-session-3";
  task.local_session_id = "local-session-9";
  task.created_at_ms = 1765380100000;
  task.completed = true;
  task.consumed_approval_ids = {"k1", "k2"};
  // Copied from the finished task, so both share a route and sessions. Between them the two tasks
  // show each optional part filled and empty: approvals consumed or none, and an interaction
  // pending or none.
  PersistedRemoteTask open = task;
  open.task_id = "task-18";
  open.completed = false;
  open.consumed_approval_ids.clear();
  open.pending_interaction_id = "q-1";
  open.pending_interaction_kind = "question";
  open.pending_interaction_expires_at_ms = 1765380160000;
  state.tasks = {task, open};
  return state;
}

TEST(StateGolden, FreshStateIsWrittenByteForByte) {
  const auto text = encode_state(PersistedRemoteState::fresh(remote_test::fixed_identity()));
  EXPECT_EQ(text, remote_test::read_text(remote_test::fixture_path("fresh.json")));
  // Empty lists stay on one line as `[]`, whereas filled ones are spread over several lines.
  EXPECT_NE(text.find("\"devices\": [],\n"), std::string::npos);
  // The text ends at the closing brace, with no newline after it.
  EXPECT_EQ(text.back(), '}');
}

TEST(StateGolden, FullStateIsWrittenByteForByteAndReadBack) {
  const PersistedRemoteState state = example_state();
  const std::string text = encode_state(state);
  EXPECT_EQ(text, remote_test::read_text(remote_test::fixture_path("paired.json")));
  // The state is built a second time, so this also catches output that depends on anything but the
  // state's values.
  EXPECT_EQ(encode_state(example_state()), text);
  auto back = decode_state(text);
  ASSERT_TRUE(back && back->has_value()) << back.error();
  EXPECT_EQ(**back, state);
}

// Written after the pending frames, and only when there are any: a record without them reads as
// before (the golden files above hold none).
TEST(StateGolden, AnsweredAheadSequencesAreWrittenAndReadBack) {
  PersistedRemoteState state = example_state();
  // The gap between 4 and 6 shows that the numbers are stored one by one, not as a range.
  state.devices[1].answered_ahead = {4, 6};
  const std::string text = encode_state(state);
  EXPECT_NE(text.find("\"pending\": [\n"), std::string::npos);
  // The expected text starts at the bracket that closes the pending list and ends at the brace
  // that closes the device, which fixes the key as the last one in the record.
  EXPECT_NE(text.find("],\n      \"answered_ahead\": [\n        4,\n        6\n      ]\n    }"),
            std::string::npos)
      << text;
  // First and last occurrence coincide, so the key is written exactly once: the other device,
  // whose list is empty, gets none.
  EXPECT_EQ(text.find("answered_ahead"), text.rfind("answered_ahead"));
  auto back = decode_state(text);
  ASSERT_TRUE(back && back->has_value()) << back.error();
  EXPECT_EQ(**back, state);
}

// The save's file-system steps, each of which can be made to fail.
class FailingSteps : public FileSteps {
 public:
  // The step to refuse. Each override compares it with its own word and otherwise runs the real
  // step, so an empty or unmatched name lets everything through.
  std::string fail_at;
  int fsync_errno = 0;  // the directory fsync's failure
  // Descriptors handed out by create_exclusive and not yet closed. Whatever remains after a save
  // was leaked by it.
  std::vector<int> open_fds;

  tenvora::Result<void> create_directories(const std::string& dir) override {
    if (fail_at == "mkdir") return tenvora::fail("no directory");
    return FileSteps::create_directories(dir);
  }
  tenvora::Result<int> create_exclusive(const std::string& path) override {
    if (fail_at == "create") return tenvora::fail("no create");
    auto fd = FileSteps::create_exclusive(path);
    // Recorded only on success, since a refused creation leaves nothing to close.
    if (fd) open_fds.push_back(*fd);
    return fd;
  }
  tenvora::Result<void> protect(int fd) override {
    if (fail_at == "protect") return tenvora::fail("no chmod");
    return FileSteps::protect(fd);
  }
  tenvora::Result<void> write_all(int fd, std::string_view bytes) override {
    // Half of the bytes really reach the file before the failure, as on a full disk, so the
    // cleanup has to deal with a partly written temporary file.
    if (fail_at == "write") {
      (void)FileSteps::write_all(fd, bytes.substr(0, bytes.size() / 2));
      return tenvora::fail("disk full");
    }
    return FileSteps::write_all(fd, bytes);
  }
  tenvora::Result<void> sync(int fd) override {
    if (fail_at == "sync") return tenvora::fail("no sync");
    return FileSteps::sync(fd);
  }
  tenvora::Result<void> rename(const std::string& from, const std::string& to) override {
    if (fail_at == "rename") return tenvora::fail("no rename");
    return FileSteps::rename(from, to);
  }
  // Refuses the whole directory step, whereas fsync_directory below replaces just the system call
  // within it.
  tenvora::Result<void> sync_directory(const std::string& dir) override {
    if (fail_at == "dirsync") return tenvora::fail("no dir sync");
    return FileSteps::sync_directory(dir);
  }
  // Reports an errno value, with 0 for success. Which values count as a failed save is decided by
  // the code that calls this: the table expects EIO to be an error and EINVAL to be tolerated.
  int fsync_directory(int fd) override {
    if (fsync_errno != 0) return fsync_errno;
    return FileSteps::fsync_directory(fd);
  }
  void close(int fd) override {
    // Erasing a number that is not in the list does nothing, so descriptors from elsewhere may be
    // closed through here too.
    std::erase(open_fds, fd);
    FileSteps::close(fd);
  }
};

// One failing save and the state it should leave behind. `renamed` selects both the expected file
// content and the expected error kind.
struct SaveFault {
  const char* step;   // the step made to fail, and the case's name
  const char* error;  // empty: the save is done
  // The rows without an error set this as well, because their new file is in place.
  bool renamed;       // the failure came after the new file replaced the old one
  int fsync_errno = 0;
};

class SaveFaults : public ::testing::TestWithParam<SaveFault> {};

// A good save comes first, so that each fault has an old file to preserve. The fault is armed only
// after it, through the steps object shared with the store.
TEST_P(SaveFaults, FailWithTheFileTheyLeftAndNoTemporaryFile) {
  TempDir dir;
  auto steps = std::make_shared<FailingSteps>();
  FileRemoteStateStore store(dir / "remote.json", steps);
  const PersistedRemoteState before = PersistedRemoteState::fresh(remote_test::fixed_identity());
  ASSERT_TRUE(store.save(before));
  PersistedRemoteState after = before;
  // One changed field is enough to make the two encoded texts differ, which is how the file check
  // below tells old from new.
  after.enabled = false;

  const SaveFault& fault = GetParam();
  // The fsync rows carry step names that no override looks for, so in them only the errno takes
  // effect.
  steps->fail_at = fault.step;
  steps->fsync_errno = fault.fsync_errno;
  auto saved = store.save(after);
  const std::string expected_error = fault.error;
  if (expected_error.empty()) {
    ASSERT_TRUE(saved) << saved.error();
  } else {
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), expected_error);
    // Only a failure after the rename tells the caller that the file holds the refused state.
    EXPECT_EQ(saved.error_kind() == tenvora::ErrorKind::Uncommitted, fault.renamed);
  }
  EXPECT_EQ(remote_test::read_text(dir / "remote.json"),
            encode_state(fault.renamed ? after : before));
  // A single name in the directory means that the temporary file is gone, whether it was renamed
  // or removed.
  EXPECT_EQ(remote_test::names_in(dir.path()), std::vector<std::string>{"remote.json"});
  EXPECT_TRUE(steps->open_fds.empty());
  EXPECT_EQ(remote_test::mode_of(dir / "remote.json"), 0600u);
}

// Rows follow the order of the save's steps up to the rename, the point where the expected content
// turns from old to new. An error is the store's own prefix plus the injected reason; writing and
// syncing share one prefix. The step doubles as the case name, so it must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Steps, SaveFaults,
    ::testing::Values(
        SaveFault{"mkdir", "could not create Remote state directory: no directory", false},
        SaveFault{"create", "could not create Remote state: no create", false},
        SaveFault{"protect", "could not protect Remote state: no chmod", false},
        SaveFault{"write", "could not write Remote state: disk full", false},
        SaveFault{"sync", "could not write Remote state: no sync", false},
        SaveFault{"rename", "could not replace Remote state: no rename", false},
        SaveFault{"dirsync", "could not commit Remote state: no dir sync", true},
        SaveFault{"fsync_eio", "could not commit Remote state: Input/output error (os error 5)",
                  true, EIO},
        // A file system that cannot sync a directory has no flush to make.
        SaveFault{"fsync_einval", "", true, EINVAL}, SaveFault{"fsync_enotsup", "", true, ENOTSUP},
        SaveFault{"fsync_enosys", "", true, ENOSYS}),
    [](const auto& info) { return std::string(info.param.step); });

// Loading before anything exists, even the folder, is a success without a state.
TEST(StateStore, MissingFileIsNoStateAndSavesCreateTheDirectory) {
  TempDir dir;
  FileRemoteStateStore store(dir / "nested" / "state" / "remote.json");
  auto loaded = store.load();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->has_value());

  const PersistedRemoteState state = PersistedRemoteState::fresh(remote_test::fixed_identity());
  ASSERT_TRUE(store.save(state));
  // The second save finds both the folder and the file already there, so it covers replacement as
  // well as creation.
  ASSERT_TRUE(store.save(state));
  EXPECT_EQ(remote_test::names_in(dir / "nested" / "state"),
            std::vector<std::string>{"remote.json"});
  EXPECT_EQ(remote_test::mode_of(dir / "nested" / "state" / "remote.json"), 0600u);
  auto again = store.load();
  ASSERT_TRUE(again && again->has_value());
  EXPECT_EQ(**again, state);
}

// The pairing state is the owner's alone from its first byte, whatever the file-mode mask: the
// temporary file is made 0600 (not narrowed afterwards) and the folders made for it 0700.
TEST(StateStore, TheFileAndTheFoldersMadeForItAreTheOwnersAlone) {
  // Reads the mode on entry to protect, before the real step runs, and so sees what the file was
  // created with. If fstat fails, the mode stays 0 and the check for 0600 fails.
  struct ModeAtCreation : FileSteps {
    unsigned mode = 0;
    tenvora::Result<void> protect(int fd) override {
      struct stat st {};
      if (::fstat(fd, &st) == 0) mode = st.st_mode & 07777;
      return FileSteps::protect(fd);
    }
  };
  TempDir dir;
  // With no mask the requested modes show unchanged. Under a mask of 077, a file requested as 0666
  // would also come out as 0600 and the test would prove nothing.
  test_support::ScopedUmask no_mask(0);
  auto steps = std::make_shared<ModeAtCreation>();
  FileRemoteStateStore store(dir / "nested" / "state" / "remote.json", steps);
  ASSERT_TRUE(store.save(PersistedRemoteState::fresh(remote_test::fixed_identity())));
  EXPECT_EQ(steps->mode, 0600u);
  EXPECT_EQ(remote_test::mode_of(dir / "nested" / "state" / "remote.json"), 0600u);
  EXPECT_EQ(remote_test::mode_of(dir / "nested" / "state"), 0700u);
  EXPECT_EQ(remote_test::mode_of(dir / "nested"), 0700u);
}

// Two paths that cannot work: a bare file name, which leaves no directory to save into, and a
// directory standing where the file should be.
TEST(StateStore, PathWithoutParentAndUnreadableFile) {
  FileRemoteStateStore bare("remote.json");
  auto saved = bare.save(PersistedRemoteState{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Remote state path has no parent");

  TempDir dir;
  std::filesystem::create_directory(dir / "remote.json");
  FileRemoteStateStore directory(dir / "remote.json");
  auto loaded = directory.load();
  ASSERT_FALSE(loaded);
  // Unlike a missing file, one that exists but cannot be read has to be an error; taking it for no
  // state would hide an existing pairing.
  EXPECT_EQ(loaded.error(), "could not read Remote state: Is a directory (os error 21)");
}

}  // namespace
