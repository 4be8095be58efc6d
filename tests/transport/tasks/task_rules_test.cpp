/*
 * Holds the changes made to task records against one set of rules, check_task_record. Two tables
 * drive the main test: one pairs each change with a record it may start from, the other lists
 * edits that break a rule, and the test crosses them. The ids in plain() have to agree with kKeys
 * and with the ids written into the changes, or a change would not find its record. The remaining
 * tests cover the admission of a new record and the error that each broken rule reports.
 */
#include "tenvora_remote_transport/tasks/task_rules.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "tenvora_remote_transport/conversations/continue_monitor_state.hpp"
#include "tenvora_remote_transport/tasks/answer_consumption.hpp"
#include "tenvora_remote_transport/tasks/pending_approval.hpp"
#include "tenvora_remote_transport/tasks/task_admission.hpp"
#include "tenvora_remote_transport/tasks/task_change.hpp"
#include "tenvora_remote_transport/tasks/task_ends.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"

namespace {

using namespace tenvora_remote_transport;
using tenvora_remote::PersistedRemoteTask;
using Tasks = std::vector<PersistedRemoteTask>;

PersistedRemoteTask plain() {
  PersistedRemoteTask r;
  r.route_id = "route";
  r.task_id = "t";
  r.remote_session_id = "s";
  r.local_session_id = "conv_1";
  r.created_at_ms = 5;
  return r;
}

// The approval id and the 9'000 expiry go together: the rules refuse an approval that has no
// expiry.
PersistedRemoteTask asking() {
  PersistedRemoteTask r = plain();
  r.pending_approval_id = "a-1";
  r.pending_approval_expires_at_ms = 9'000;
  return r;
}

// The key is built from the same session, task, kind and id that the release below names, so there
// is a remembered answer to take back.
PersistedRemoteTask answered() {
  PersistedRemoteTask r = plain();
  r.consumed_approval_ids = {response_consumption_key("s", "t", "approval", "a-1")};
  return r;
}

// Each change of a record, from a start it may change; true when it changed the list.
struct Change {
  const char* name;
  // A function rather than a stored record, so each run gets a fresh start and the untouched
  // original can be built again for comparison.
  PersistedRemoteTask (*start)();
  std::function<void(Tasks&)> run;
};

const ContinuationKeys kKeys{"route", "s", "t", "conv_1", 5};
const DesktopPendingInbox kApproval{DesktopPendingInbox::Approval{"a-2", "shell", "run ls"}};

const Change kChanges[] = {
    {"store an approval", plain,
     [](Tasks& t) { (void)store_pending_approval(t, "route", "s", "t", "a-2", 9'000); }},
    {"forward a prompt", plain,
     [](Tasks& t) { (void)record_forwarded_prompt(t, kKeys, kApproval, 9'000); }},
    {"clear a forwarded prompt", asking,
     [](Tasks& t) { clear_forwarded_prompt(t, kKeys, kApproval); }},
    {"consume an answer", asking,
     [](Tasks& t) {
       (void)consume_answer(t, "route", "s", "t", {"approval", "a-1"}, true, 1'000);
     }},
    {"release an answer", answered,
     [](Tasks& t) {
       release_answer(t, "route", "s", "t", {"approval", "a-1"}, std::uint64_t{9'000});
     }},
    {"end, the prompt answered", asking,
     [](Tasks& t) {
       (void)change_task<void>(t, TaskKey{"route", "s", "t"}, [](PersistedRemoteTask& r) {
         // The lambda edits without looking at the record's rules and returns a default Result, so
         // going through change_task is what the broken records put to the test.
         end_record_prompt_answered(r);
         return tenvora::Result<void>();
       });
     }},
    {"end, the prompt dropped", asking,
     [](Tasks& t) {
       (void)change_task<void>(t, TaskKey{"route", "s", "t"}, [](PersistedRemoteTask& r) {
         end_record_prompt_dropped(r);
         return tenvora::Result<void>();
       });
     }},
};

// Rules a change leaves as it found them: a record that breaks one is never changed.
struct Broken {
  const char* name;
  // Applied on top of a change's own start, so an edit must break its rule whichever of the three
  // builders made the record.
  void (*edit)(PersistedRemoteTask&);
};

const Broken kBroken[] = {
    {"a local session that is no wire id",
     [](PersistedRemoteTask& r) { r.local_session_id = "a.b"; }},
    {"a creation past 2^53", [](PersistedRemoteTask& r) { r.created_at_ms = 1ull << 53; }},
    {"33 remembered approvals",
     [](PersistedRemoteTask& r) {
       // One more than the 32 that remember_consumed keeps, and all distinct, so the count is what
       // breaks the rule. On answered(), which already holds one key, the list grows to 34.
       for (int i = 0; i < 33; ++i) r.consumed_approval_ids.push_back("k" + std::to_string(i));
     }},
    {"an interaction remembered twice",
     [](PersistedRemoteTask& r) {
       // Two entries are far below the limit of 32, so the repetition alone is at fault.
       r.consumed_interaction_ids = {"k", "k"};
     }},
};

// Crosses 7 changes with 4 broken rules, 28 pairs in all. A new function that changes records
// belongs in kChanges, and a new rule in kBroken, to be covered here.
TEST(TaskRules, EveryChangeRefusesARecordThatBreaksTheRules) {
  for (const Change& change : kChanges) {
    // From a sound start the change is made, so a refusal below is the rule's.
    Tasks sound{change.start()};
    ASSERT_TRUE(check_task_record(sound.at(0))) << change.name;
    change.run(sound);
    // The results of the changes are discarded, so the record itself has to show that something
    // happened. It must also still pass the rules afterwards.
    EXPECT_NE(sound.at(0), change.start()) << change.name;
    EXPECT_TRUE(check_task_record(sound.at(0))) << change.name;

    for (const Broken& broken : kBroken) {
      PersistedRemoteTask start = change.start();
      broken.edit(start);
      // Guards the table: an edit that no longer broke a rule would make the comparison below
      // meaningless.
      ASSERT_FALSE(check_task_record(start)) << broken.name;
      Tasks tasks{start};
      change.run(tasks);
      // Compares the whole record, so a change that wrote one field before refusing would fail as
      // well.
      EXPECT_EQ(tasks.at(0), start) << change.name << " on " << broken.name;
    }
  }
}

TEST(TaskRules, AdmissionRefusesARecordThatWouldNotLoad) {
  Tasks tasks{plain()};
  const auto refused = admit_task_record(tasks, "route", "s", "t2", "a.b", 5);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid Remote task state");
  EXPECT_EQ(tasks.size(), 1u);
  // The same call with a well-formed local session id goes through, so "a.b" was the reason for
  // the refusal and the refused try left nothing behind that blocks t2.
  ASSERT_TRUE(admit_task_record(tasks, "route", "s", "t2", "conv_2", 5));
  EXPECT_EQ(tasks.size(), 2u);
}

TEST(TaskRules, TheFirstBrokenRuleNamesItself) {
  struct Case {
    const char* name;
    void (*edit)(PersistedRemoteTask&);
    const char* error;
  };
  const Case cases[] = {
      {"ended with a prompt",
       [](PersistedRemoteTask& r) {
         // asking() passes the rules by itself; only the completed flag next to its open approval
         // is wrong.
         r = asking();
         r.completed = true;
       },
       kTaskUnavailable},
      {"two prompts",
       [](PersistedRemoteTask& r) {
         r = asking();
         // The interaction is given its kind and expiry, so each prompt would be valid alone and
         // the error is about having both.
         r.pending_interaction_id = "q-1";
         r.pending_interaction_kind = "question";
         r.pending_interaction_expires_at_ms = 9'000;
       },
       kPromptAlreadyPending},
      {"an approval without expiry", [](PersistedRemoteTask& r) { r.pending_approval_id = "a-1"; },
       kInvalidPendingApproval},
      {"an interaction id with a space",
       [](PersistedRemoteTask& r) {
         // Kind and expiry are in order here, which leaves the space in the id as the one thing to
         // refuse.
         r.pending_interaction_id = "q 1";
         r.pending_interaction_kind = "plan";
         r.pending_interaction_expires_at_ms = 9'000;
       },
       kInvalidPendingInteraction},
      {"an unknown interaction kind",
       [](PersistedRemoteTask& r) {
         r.pending_interaction_id = "q-1";
         // "approval" is a kind for consumption keys but not for a pending interaction. It gets
         // the general state error, not kInvalidPendingInteraction.
         r.pending_interaction_kind = "approval";
         r.pending_interaction_expires_at_ms = 9'000;
       },
       "invalid Remote task state"},
  };
  for (const Case& c : cases) {
    PersistedRemoteTask r = plain();
    c.edit(r);
    const auto checked = check_task_record(r);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error(), c.error) << c.name;
  }
  // The unedited record passes, so each failure above comes from its edit.
  EXPECT_TRUE(check_task_record(plain()));
}

}  // namespace
