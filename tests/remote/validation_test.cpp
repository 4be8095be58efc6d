/*
 * Tests the validation of a persisted device, a task and a whole loaded state, down to the exact
 * error text. The device and task tables each start from a valid value, apply one case's change
 * and validate the result. Where a change breaks several rules, the expected text also pins the
 * order of the checks. The last test edits a single state step by step, undoing an edit before the
 * next so that one fault is present at a time.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/fixtures.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"
#include "tenvora_remote/state/validation.hpp"

namespace {

using namespace tenvora_remote;

// Devices are built from and validated against this one value, because a device carries a
// capability key ID whose fingerprint is compared with the identity.
const IdentityMaterial& identity() {
  static const IdentityMaterial value = remote_test::fixed_identity();
  return value;
}

// A ciphertext frame text of the given sequence and ack.
std::string frame(std::uint64_t sequence, std::uint64_t ack) {
  protocol::CiphertextFrame body{"AAAAAAAAAAAAAAAAAAAAAA", sequence, ack, 1, "AAAAAAAAAAAAAAAA",
                                 std::string(22, 'A')};
  return *protocol::RelayFrame::encode({protocol::RelayFrame::Ciphertext{body}});
}

PersistedDevice device() {
  return remote_test::paired_device(identity(), remote_test::route_of(7), 9);
}

// A device with frames 5, 6 and 7 waiting.
PersistedDevice with_window() {
  // The numbers fit together: 4 is accepted, so the window starts at 5; the next to send is 8, so
  // it ends at 7; and the frames acknowledge 2, the last incoming sequence. Cases that alter one
  // of these numbers must expect the error of the first check that notices.
  PersistedDevice d = device();
  d.last_relay_accepted_sequence = 4;
  d.next_outgoing_sequence = 8;
  d.last_incoming_sequence = 2;
  for (std::uint64_t s = 5; s <= 7; ++s) d.pending.push_back({s, frame(s, 2)});
  return d;
}

// One edit to the valid device of with_window() and the exact error it should bring. The name
// becomes part of the test's name, so it must be unique and hold just letters, digits and
// underscores.
struct DeviceCase {
  const char* name;
  std::function<void(PersistedDevice&)> change;
  const char* error;  // empty: valid
};

class DeviceTable : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceTable, FirstFailingCheckDecides) {
  PersistedDevice d = with_window();
  GetParam().change(d);
  auto result = validate_persisted_device(d, identity());
  if (std::string(GetParam().error).empty()) {
    EXPECT_TRUE(result) << result.error();
  } else {
    // Asserted rather than expected, so that the test stops here instead of reading an error from
    // a success.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GetParam().error);
  }
}

// 9007199254740992, one past the largest integer that JavaScript counts as safe. The cases using
// it expect the bound itself to be refused.
const std::uint64_t k2to53 = std::uint64_t{1} << 53;

// Several cases stay clear of a neighbouring check on purpose. "gap" drops frame 6 but keeps 7 at
// the end, so the tail still matches next 8 and the window error shows. "tail" raises next to 9
// while the last frame is 7. "too_long" is 256 * 1024 + 1 characters. "ack_ahead" acknowledges 3
// when just 2 has come in. "peer_fingerprint" uses another key's ID, so the form passes and the
// comparison fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceTable,
    ::testing::Values(
        DeviceCase{"window_5_6_7", [](PersistedDevice&) {}, ""},
        DeviceCase{"route_padded", [](auto& d) { d.route_id += "="; }, "invalid Remote route"},
        DeviceCase{"peer_key", [](auto& d) { d.peer_identity_public_key = "x"; },
                   "invalid Remote identity"},
        DeviceCase{"key_id", [](auto& d) { d.peer_key_id = "x"; }, "invalid Remote key ID"},
        DeviceCase{"capability_id", [](auto& d) { d.local_capability_key_id = "x"; },
                   "invalid Remote capability ID"},
        DeviceCase{"peer_fingerprint",
                   [](auto& d) { d.peer_key_id = remote_test::phone_key(10).key_id; },
                   "Remote key fingerprint mismatch"},
        DeviceCase{"capability_fingerprint",
                   [](auto& d) { d.local_capability_key_id = d.peer_key_id; },
                   "Remote key fingerprint mismatch"},
        DeviceCase{"name_spaces", [](auto& d) { d.name = "   "; },
                   "invalid Remote device metadata"},
        DeviceCase{"name_129", [](auto& d) { d.name = std::string(129, 'a'); },
                   "invalid Remote device metadata"},
        DeviceCase{"name_128_leading_space", [](auto& d) { d.name = " " + std::string(127, 'a'); },
                   ""},
        DeviceCase{"name_line_feed", [](auto& d) { d.name = "a\nb"; },
                   "invalid Remote device metadata"},
        DeviceCase{"name_c1", [](auto& d) { d.name = "a\u0085b"; },
                   "invalid Remote device metadata"},
        DeviceCase{"name_overlong_utf8", [](auto& d) { d.name = "a\xc1\x81"; },
                   "invalid Remote device metadata"},
        DeviceCase{"name_surrogate_utf8", [](auto& d) { d.name = "a\xed\xa0\x80"; },
                   "invalid Remote device metadata"},
        DeviceCase{"platform_macos", [](auto& d) { d.platform = "macos"; },
                   "invalid Remote device metadata"},
        DeviceCase{"platform_windows", [](auto& d) { d.platform = "windows"; },
                   "invalid Remote device metadata"},
        DeviceCase{"platform_android", [](auto& d) { d.platform = "android"; }, ""},
        DeviceCase{"version", [](auto& d) { d.app_version = ".1"; },
                   "invalid Remote device metadata"},
        DeviceCase{"exchange_key", [](auto& d) { d.peer_exchange_public_key = "x"; },
                   "invalid Remote exchange key"},
        DeviceCase{"metadata_hash", [](auto& d) { d.last_local_metadata_hash = "x"; },
                   "invalid Remote metadata hash"},
        DeviceCase{"next_zero",
                   [](auto& d) {
                     // Without the clearing, frames 5 to 7 would also disagree with a next
                     // sequence of 0. Accepted and next end up equal at 0, which is refused with
                     // the same error as 8 against 8 in "accepted_not_below_next".
                     d.pending.clear();
                     d.last_relay_accepted_sequence = 0;
                     d.next_outgoing_sequence = 0;
                   },
                   "invalid Remote sequence state"},
        DeviceCase{"next_2_53", [](auto& d) { d.next_outgoing_sequence = k2to53; },
                   "invalid Remote sequence state"},
        DeviceCase{"incoming_2_53", [](auto& d) { d.last_incoming_sequence = k2to53; },
                   "invalid Remote sequence state"},
        DeviceCase{"accepted_not_below_next", [](auto& d) { d.last_relay_accepted_sequence = 8; },
                   "invalid Remote sequence state"},
        DeviceCase{"sixty_five_frames",
                   [](auto& d) {
                     // The copies are not JSON and end in 5 rather than 7, yet the sequence error
                     // is expected: the count is checked before the tail and before a frame is
                     // parsed.
                     d.pending.assign(65, {5, "not even json"});
                   },
                   "invalid Remote sequence state"},
        DeviceCase{"tail", [](auto& d) { d.next_outgoing_sequence = 9; },
                   "invalid Remote pending sequence tail"},
        DeviceCase{"gap", [](auto& d) { d.pending.erase(d.pending.begin() + 1); },
                   "invalid Remote pending window"},
        DeviceCase{"too_long", [](auto& d) { d.pending[0].raw = std::string(262145, ' '); },
                   "invalid Remote pending window"},
        DeviceCase{"not_json", [](auto& d) { d.pending[0].raw = "nope"; }, "invalid Relay frame"},
        DeviceCase{"ack_frame",
                   [](auto& d) {
                     // A well-formed frame of the wrong kind. It decodes, so the error is about
                     // the pending frame, not the "invalid Relay frame" that unreadable text
                     // gives.
                     d.pending[0].raw =
                         *protocol::RelayFrame::encode({protocol::RelayFrame::Ack{1}});
                   },
                   "invalid Remote pending frame"},
        DeviceCase{"other_sequence", [](auto& d) { d.pending[0].raw = frame(6, 2); },
                   "invalid Remote pending frame"},
        DeviceCase{"ack_ahead", [](auto& d) { d.pending[0].raw = frame(5, 3); },
                   "invalid Remote pending frame"}),
    [](const auto& info) { return std::string(info.param.name); });

// The phone's frames answered ahead of their count: past the last one counted (2), within the
// phone's window of 64, in order, once each.
TEST(DeviceValidation, FramesAnsweredAheadLieInThePhonesWindowInOrder) {
  // With 2 as the last counted sequence, the window reaches 2 + 64 = 66, so 66 passes and 67
  // fails. The sequence 2 is already counted, {4, 4} repeats and {5, 4} runs backwards.
  const struct {
    std::vector<std::uint64_t> sequences;
    bool valid;
  } cases[] = {
      {{}, true},       {{3}, true},     {{3, 66}, true}, {{2}, false},
      {{3, 67}, false}, {{4, 4}, false}, {{5, 4}, false},
  };
  for (const auto& c : cases) {
    PersistedDevice d = with_window();
    d.answered_ahead = c.sequences;
    auto result = validate_persisted_device(d, identity());
    EXPECT_EQ(result.ok(), c.valid) << testing::PrintToString(c.sequences);
    // The expectation above does not stop the test, so !result keeps error() from being read when
    // a bad list was wrongly accepted.
    if (!c.valid && !result) {
      EXPECT_EQ(result.error(), "invalid Remote answered-ahead sequences");
    }
  }
}

// A valid open task with nothing pending or consumed. Its route is the one device() uses, which
// lets the two stand together in the whole-state test.
PersistedRemoteTask task() {
  PersistedRemoteTask t;
  t.route_id = remote_test::route_of(7);
  t.task_id = "task-1";
  t.remote_session_id = "session-1";
  t.local_session_id = "local-1";
  t.created_at_ms = 1;
  return t;
}

// Works as DeviceCase does, with the edit applied to the plain task().
struct TaskCase {
  const char* name;
  std::function<void(PersistedRemoteTask&)> change;
  const char* error;
};

class TaskTable : public ::testing::TestWithParam<TaskCase> {};

TEST_P(TaskTable, FirstFailingCheckDecides) {
  PersistedRemoteTask t = task();
  GetParam().change(t);
  // Route 7 is the sole known route, so a task moved to route 8 is refused although its route ID
  // is well formed.
  auto result = validate_persisted_task(t, {remote_test::route_of(7)});
  if (std::string(GetParam().error).empty()) {
    EXPECT_TRUE(result) << result.error();
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaskTable,
    ::testing::Values(
        TaskCase{"plain", [](PersistedRemoteTask&) {}, ""},
        TaskCase{"unknown_route", [](auto& t) { t.route_id = remote_test::route_of(8); },
                 "invalid Remote task state"},
        TaskCase{"session_dot", [](auto& t) { t.remote_session_id = "a.b"; },
                 "invalid Remote task state"},
        TaskCase{"session_space", [](auto& t) { t.remote_session_id = "a b"; },
                 "invalid Remote task state"},
        TaskCase{"created_2_53", [](auto& t) { t.created_at_ms = k2to53; },
                 "invalid Remote task state"},
        TaskCase{"approval_without_expiry", [](auto& t) { t.pending_approval_id = "a1"; },
                 "invalid Remote task state"},
        TaskCase{"completed_with_approval",
                 [](auto& t) {
                   // The approval has both its ID and its expiry, so the refusal comes from its
                   // standing beside completed and not from the missing expiry that
                   // "approval_without_expiry" covers.
                   t.completed = true;
                   t.pending_approval_id = "a1";
                   t.pending_approval_expires_at_ms = 5;
                 },
                 "invalid Remote task state"},
        TaskCase{"interaction_kind_approval",
                 [](auto& t) {
                   // ID and expiry are both filled in, which leaves the kind as the field in
                   // question.
                   t.pending_interaction_id = "i1";
                   t.pending_interaction_kind = "approval";
                   t.pending_interaction_expires_at_ms = 5;
                 },
                 "invalid Remote task state"},
        TaskCase{"interaction_beside_approval",
                 [](auto& t) {
                   // Approval and interaction are each complete; what is refused is having both
                   // pending at once.
                   t.pending_approval_id = "a1";
                   t.pending_approval_expires_at_ms = 5;
                   t.pending_interaction_id = "i1";
                   t.pending_interaction_kind = "plan";
                   t.pending_interaction_expires_at_ms = 5;
                 },
                 "invalid Remote task state"},
        TaskCase{"thirty_three_consumed", [](auto& t) { t.consumed_approval_ids.assign(33, "k"); },
                 "invalid Remote task state"},
        TaskCase{"consumed_twice",
                 [](auto& t) {
                   // Two entries are within the size limit, so the repeat gets its own error. The
                   // 33 equal entries of the case above repeat too, but expect the task error, as
                   // the size is checked first.
                   t.consumed_approval_ids = {"k", "k"};
                 },
                 "invalid Remote approval state"},
        TaskCase{"pending_consumed",
                 [](auto& t) {
                   // An approval that was already consumed cannot be pending again. The expiry is
                   // set so that the task checks pass and the approval check is reached.
                   t.pending_approval_id = "k";
                   t.pending_approval_expires_at_ms = 5;
                   t.consumed_approval_ids = {"k"};
                 },
                 "invalid Remote approval state"},
        TaskCase{"interaction_consumed_twice",
                 [](auto& t) {
                   t.consumed_interaction_ids = {"q", "q"};
                 },
                 "invalid Remote interaction state"}),
    [](const auto& info) { return std::string(info.param.name); });

// The order of steps matters: the capability saved early on stays in place for the later checks,
// which would otherwise stop at its absence.
TEST(StateValidation, IdentityRoutesTasksAndCapabilities) {
  MemorySecretStore secrets;
  PersistedRemoteState state = PersistedRemoteState::fresh(identity());
  state.devices = {device()};
  state.tasks = {task()};
  // Captures by reference, so each call validates the state and secrets as they are at that
  // moment.
  const auto check = [&] { return validate_loaded_state(state, identity(), secrets); };

  // The store is still empty, so the device has no capability under its route.
  EXPECT_EQ(check().error(), "Remote capability is unavailable");
  ASSERT_TRUE(secrets.save_capability(device().route_id, {SecretText("token")}));
  EXPECT_TRUE(check()) << check().error();

  // The copy differs in its local session alone, which shows that another local session does not
  // make a task distinct when route, task and remote session IDs are the same.
  state.tasks.push_back(task());
  state.tasks.back().local_session_id = "local-2";
  EXPECT_EQ(check().error(), "duplicate Remote task");
  state.tasks.pop_back();

  state.devices.push_back(device());
  EXPECT_EQ(check().error(), "duplicate Remote route");
  state.devices.pop_back();

  // The capability is still stored, but a failing read must be reported as unavailable storage and
  // not as a missing capability.
  secrets.fail_reads = true;
  EXPECT_EQ(check().error(), "protected Remote storage is unavailable");
  secrets.fail_reads = false;

  // Replaces just the exchange key in the state, while the identity passed to the check stays the
  // same. Nothing is restored afterwards because this is the last step.
  const IdentityMaterial other = IdentityMaterial::generate();
  state.exchange_public_key = b64_encode(other.exchange_public());
  EXPECT_EQ(check().error(), "Remote identity does not match protected storage");
}

}  // namespace
