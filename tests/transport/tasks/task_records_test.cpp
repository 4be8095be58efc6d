/*
 * Pins down how a task's record remembers answered prompts and how a record is found again. An
 * answer is reduced to a key, the key goes into a bounded list on the record, and ending a task
 * moves its open prompts into those lists. Expected lists are built with the same key function the
 * first test checks, so a wrong key shows up there first.
 */
#include "tenvora_remote_transport/tasks/task_records.hpp"

#include <gtest/gtest.h>

#include "tenvora_remote_transport/sidecar/labels.hpp"

namespace {

using namespace tenvora_remote_transport;
using tenvora_remote::PersistedRemoteTask;

TEST(TaskRecords, ConsumptionKeyShapeAndInputs) {
  const std::string key = response_consumption_key("s-1", "t-1", "approval", "a-1");
  // The prefix takes 9 characters, which leaves 22 for the part derived from the four inputs.
  EXPECT_EQ(key.size(), 31u);
  EXPECT_EQ(key.rfind("consumed_", 0), 0u);
  EXPECT_EQ(key, response_consumption_key("s-1", "t-1", "approval", "a-1"));
  // Each input counts, and the line breaks keep them apart.
  EXPECT_NE(key, response_consumption_key("s-2", "t-1", "approval", "a-1"));
  EXPECT_NE(key, response_consumption_key("s-1", "t-1", "question", "a-1"));
  // Joined without a separator, both calls would give "s1tkp" and two different prompts would
  // share a key.
  EXPECT_NE(response_consumption_key("s", "1t", "k", "p"),
            response_consumption_key("s1", "t", "k", "p"));
}

TEST(TaskRecords, RememberConsumedKeepsTheNewest32Distinct) {
  std::vector<std::string> keys;
  for (int i = 0; i < 32; ++i) remember_consumed(keys, "k" + std::to_string(i));
  // k5 is already held, so nothing is added and it does not move to the newest end: k31 stays
  // last.
  remember_consumed(keys, "k5");
  EXPECT_EQ(keys.size(), 32u);
  EXPECT_EQ(keys.back(), "k31");
  // A 33rd distinct key pushes out the oldest, k0, which leaves k1 in front.
  remember_consumed(keys, "new");
  EXPECT_EQ(keys.size(), 32u);
  EXPECT_EQ(keys.front(), "k1");
  EXPECT_EQ(keys.back(), "new");
}

TEST(TaskRecords, TerminalizingMarksOpenPromptsConsumed) {
  PersistedRemoteTask record;
  record.route_id = "r";
  record.task_id = "t";
  record.remote_session_id = "s";
  record.pending_approval_id = "a-1";
  record.pending_approval_expires_at_ms = 10;
  record.pending_interaction_id = "q-1";
  record.pending_interaction_expires_at_ms = 11;
  end_record_prompt_answered(record);
  EXPECT_TRUE(record.completed);
  EXPECT_FALSE(record.pending_approval_id || record.pending_approval_expires_at_ms ||
               record.pending_interaction_id || record.pending_interaction_kind ||
               record.pending_interaction_expires_at_ms);
  EXPECT_EQ(record.consumed_approval_ids,
            (std::vector<std::string>{response_consumption_key("s", "t", "approval", "a-1")}));
  // Without a stored kind the interaction is remembered under "interaction".
  EXPECT_EQ(record.consumed_interaction_ids,
            (std::vector<std::string>{response_consumption_key("s", "t", "interaction", "q-1")}));

  PersistedRemoteTask plain;
  plain.pending_interaction_id = "d-1";
  plain.pending_interaction_kind = "directory";
  end_record_prompt_answered(plain);
  EXPECT_EQ(plain.consumed_interaction_ids,
            (std::vector<std::string>{response_consumption_key("", "", "directory", "d-1")}));
  EXPECT_TRUE(plain.consumed_approval_ids.empty());
}

TEST(TaskRecords, FindTaskMatchesAllThreeIds) {
  std::vector<PersistedRemoteTask> tasks(3);
  // Rows 0 and 1 differ in route alone, rows 1 and 2 in session alone, so a lookup that ignored
  // either would stop at the wrong row.
  const char* ids[3][2] = {{"r1", "s"}, {"r2", "s"}, {"r2", "s2"}};
  for (int i = 0; i < 3; ++i) {
    tasks[i].route_id = ids[i][0];
    tasks[i].remote_session_id = ids[i][1];
    tasks[i].task_id = "t";
  }
  EXPECT_EQ(find_task(tasks, "r2", "s", "t"), &tasks[1]);
  EXPECT_EQ(find_task(tasks, "r2", "s2", "t"), &tasks[2]);
  EXPECT_EQ(find_task(tasks, "r3", "s", "t"), nullptr);
}

}  // namespace
