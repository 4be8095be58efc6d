/*
 * Checks the rules that change task records, working on plain vectors of records with no store or
 * runtime. A record is admitted under a local session id, may wait on a prompt whose answer is
 * consumed or released, and ends as completed, after which answers to it are dropped. Consuming
 * moves a prompt from its pending fields into a list of keys, so that a repeated answer is
 * recognised; releasing undoes this when no job took the answer. A separate test covers the
 * platform names stored for a device.
 */
#include <gtest/gtest.h>

#include <set>

#include "tenvora_remote_transport/router/device_events.hpp"
#include "tenvora_remote_transport/tasks/answer_consumption.hpp"
#include "tenvora_remote_transport/tasks/task_admission.hpp"
#include "tenvora_remote_transport/tasks/task_ends.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"
#include "tenvora_remote_transport/tasks/task_rules.hpp"

namespace {

using namespace tenvora_remote_transport;
using tenvora_remote::PersistedRemoteTask;

// The session comes last with the default s, which the consumption tests rely on when they build
// keys and call consume_answer() with s.
PersistedRemoteTask record(std::string route, std::string task, std::uint64_t created,
                           bool completed, std::string session = "s") {
  PersistedRemoteTask r;
  r.route_id = std::move(route);
  r.task_id = std::move(task);
  r.remote_session_id = std::move(session);
  r.local_session_id = "remote_x";
  r.created_at_ms = created;
  r.completed = completed;
  return r;
}

std::vector<std::string> ids_of(const std::vector<PersistedRemoteTask>& tasks) {
  std::vector<std::string> ids;
  for (const auto& t : tasks) ids.push_back(t.route_id + "/" + t.task_id);
  return ids;
}

TEST(LocalSessionId, ShapeStabilityAndEveryInputCounts) {
  const std::string id = local_session_id("route", "session", "task");
  // The prefix remote_ has 7 characters, followed by 22 more; the loop at the end checks those
  // from index 7 on.
  EXPECT_EQ(id.size(), 29u);
  EXPECT_EQ(id.rfind("remote_", 0), 0u);
  EXPECT_EQ(id, local_session_id("route", "session", "task"));
  std::set<std::string> distinct{id};
  // The last row joins to the same routesession text as the original, so it would collide if the
  // parts were put together without a separator.
  for (auto [r, s, t] : {std::tuple{"route2", "session", "task"},
                         {"route", "session2", "task"},
                         {"route", "session", "task2"},
                         {"rout", "esession", "task"}}) {
    EXPECT_TRUE(distinct.insert(local_session_id(r, s, t)).second) << r << s << t;
  }
  // Only wire characters follow the prefix.
  for (char c : id.substr(7)) EXPECT_TRUE(std::isalnum(c) || c == '-' || c == '_') << id;
}

TEST(TaskAdmission, FindsAddsEvictsAndRefuses) {
  struct Case {
    const char* name;
    std::vector<PersistedRemoteTask> before;
    std::string task;
    // The time the record was created, not the time of the call: an open record gives its own 40
    // back, a new one gets 1000.
    std::optional<std::uint64_t> result;  // nothing: completed
    bool refused;
    std::vector<std::string> after;
  };
  // Fills route r up to its limit with the two given indexes completed. An index past the end
  // completes none, which is what 999 does; the row with every record open needs
  // kTaskRecordsPerRoute to stay at 999 or less.
  const auto full_route = [](std::size_t completed_at_a, std::size_t completed_at_b) {
    std::vector<PersistedRemoteTask> tasks;
    for (std::size_t i = 0; i < kTaskRecordsPerRoute; ++i) {
      const bool done = i == completed_at_a || i == completed_at_b;
      // Record 7 and 9 share the smallest time when both are completed.
      const std::uint64_t created = (i == 7 || i == 9) ? 5 : 100 + i;
      tasks.push_back(record("r", "t" + std::to_string(i), created, done));
    }
    // Completed and older than the rest, yet on another route: eviction for r must pass it over.
    tasks.push_back(record("other", "o", 1, true));
    return tasks;
  };
  // The new record goes to the end of the list, so the expected order is the old one without the
  // evicted task, then new.
  const auto without = [&](std::vector<PersistedRemoteTask> tasks, std::string task) {
    auto ids = ids_of(tasks);
    std::erase(ids, "r/" + task);
    ids.push_back("r/new");
    return ids;
  };
  // In the row with 3 and 9, record 3 was created at 103 and record 9 at 5, so t9 goes. With 9 and
  // 7 both have 5, and t7 goes because it comes first in the list, whatever the order of the
  // arguments.
  std::vector<Case> cases = {
      {"open record", {record("r", "a", 40, false)}, "a", 40, false, {"r/a"}},
      {"completed record", {record("r", "a", 40, true)}, "a", std::nullopt, false, {"r/a"}},
      {"new record", {record("r", "a", 40, false)}, "new", 1000, false, {"r/a", "r/new"}},
      {"full: the oldest completed goes", full_route(3, 9), "new", 1000, false,
       without(full_route(3, 9), "t9")},
      {"full: on a tie the earliest in the list", full_route(9, 7), "new", 1000, false,
       without(full_route(9, 7), "t7")},
      {"full and every record open", full_route(999, 999), "new", std::nullopt, true,
       ids_of(full_route(999, 999))},
  };
  for (auto& c : cases) {
    auto tasks = c.before;
    auto admitted = admit_task_record(tasks, "r", "s", c.task, "remote_new", 1000);
    if (c.refused) {
      ASSERT_FALSE(admitted) << c.name;
      EXPECT_EQ(admitted.error(), "too many Remote task records") << c.name;
      EXPECT_EQ(admitted.error_kind(), tenvora::ErrorKind::Busy) << c.name;
      // A refused admission must not have evicted anything on the way.
      EXPECT_EQ(tasks, c.before) << c.name;
      continue;
    }
    ASSERT_TRUE(admitted) << c.name;
    EXPECT_EQ(*admitted, c.result) << c.name;
    EXPECT_EQ(ids_of(tasks), c.after) << c.name;
  }
  // A new record is open, without prompts, and knows its session.
  std::vector<PersistedRemoteTask> tasks;
  ASSERT_TRUE(admit_task_record(tasks, "r", "s", "n", "remote_n", 77));
  PersistedRemoteTask expected = record("r", "n", 77, false);
  expected.local_session_id = "remote_n";
  EXPECT_EQ(tasks.at(0), expected);
}

TEST(TaskEnds, OnlyTheEndAfterAFailedAnswerCountsThePromptAsAnswered) {
  PersistedRemoteTask waiting = record("r", "t", 1, false);
  waiting.pending_interaction_id = "q-1";
  waiting.pending_interaction_kind = "question";
  waiting.pending_interaction_expires_at_ms = 50;
  // An older key is present so that an ending that clears the list or adds to it would be noticed.
  waiting.consumed_interaction_ids = {"consumed_old"};

  PersistedRemoteTask ended = waiting;
  end_record_prompt_dropped(ended);
  PersistedRemoteTask terminalized = waiting;
  end_record_prompt_answered(terminalized);

  for (const auto* r : {&ended, &terminalized}) {
    EXPECT_TRUE(r->completed);
    EXPECT_FALSE(r->pending_interaction_id || r->pending_interaction_kind ||
                 r->pending_interaction_expires_at_ms);
  }
  // Dropping leaves the list alone, while the answered ending adds the prompt's key, so a late
  // answer to it reads as already used.
  EXPECT_EQ(ended.consumed_interaction_ids, waiting.consumed_interaction_ids);
  EXPECT_EQ(terminalized.consumed_interaction_ids.back(),
            response_consumption_key("s", "t", "question", "q-1"));
}

TEST(AnswerConsumption, DecidesOnceAndRemembers) {
  const std::uint64_t now = 1000;
  const auto approval = [](std::optional<std::uint64_t> expires) {
    PersistedRemoteTask r = record("r", "t", 1, false);
    r.pending_approval_id = "a-1";
    r.pending_approval_expires_at_ms = expires;
    return r;
  };
  const auto question = [](std::uint64_t expires) {
    PersistedRemoteTask r = record("r", "t", 1, false);
    r.pending_interaction_id = "q-1";
    r.pending_interaction_kind = "question";
    r.pending_interaction_expires_at_ms = expires;
    return r;
  };
  const auto consumed = [](PersistedRemoteTask r, std::string kind, std::string id) {
    auto& list = kind == "approval" ? r.consumed_approval_ids : r.consumed_interaction_ids;
    list.push_back(response_consumption_key("s", "t", kind, id));
    return r;
  };
  const auto completed = [](PersistedRemoteTask r) {
    r.completed = true;
    return r;
  };
  struct Case {
    const char* name;
    std::vector<PersistedRemoteTask> before;
    PromptAnswer answer;
    bool job_lives;
    std::optional<AnswerUse> use;  // nothing: refused
    // Tells apart the two meanings of Drop: with no job the matching prompt is used up and its key
    // kept, in the other Drop rows the records stay untouched.
    bool consumes;
  };
  // Time is 1000, so 2000 is open, while 1000 and 999 are expired. Question and plan share one
  // pending slot, so a plan answer to a question is refused as a mismatch; an approval looks at
  // its own slot, finds it empty and is dropped. A wrong approval id is refused while the job
  // lives and dropped without one.
  const Case cases[] = {
      {"no record", {}, {"approval", "a-1"}, true, AnswerUse::Drop, false},
      {"pending approval", {approval(2000)}, {"approval", "a-1"}, true, AnswerUse::Deliver, true},
      {"at its expiry",
       {approval(now)},
       {"approval", "a-1"},
       true,
       AnswerUse::DeliverExpired,
       true},
      {"without an expiry",
       {approval(std::nullopt)},
       {"approval", "a-1"},
       true,
       AnswerUse::DeliverExpired,
       true},
      {"no job: used up", {approval(2000)}, {"approval", "a-1"}, false, AnswerUse::Drop, true},
      {"answered before",
       {consumed(record("r", "t", 1, false), "approval", "a-1")},
       {"approval", "a-1"},
       true,
       AnswerUse::Drop,
       false},
      {"another approval, job lives",
       {approval(2000)},
       {"approval", "a-2"},
       true,
       std::nullopt,
       false},
      {"another approval, no job",
       {approval(2000)},
       {"approval", "a-2"},
       false,
       AnswerUse::Drop,
       false},
      {"nothing pending",
       {record("r", "t", 1, false)},
       {"approval", "a-1"},
       true,
       AnswerUse::Drop,
       false},
      {"completed",
       {completed(record("r", "t", 1, false))},
       {"question", "q-1"},
       true,
       AnswerUse::Drop,
       false},
      {"pending question", {question(2000)}, {"question", "q-1"}, true, AnswerUse::Deliver, true},
      {"question expired",
       {question(999)},
       {"question", "q-1"},
       true,
       AnswerUse::DeliverExpired,
       true},
      {"same id, other kind", {question(2000)}, {"plan", "q-1"}, true, std::nullopt, false},
      {"an approval answer for a question",
       {question(2000)},
       {"approval", "q-1"},
       true,
       AnswerUse::Drop,
       false},
  };
  for (const Case& c : cases) {
    auto tasks = c.before;
    auto use = consume_answer(tasks, "r", "s", "t", c.answer, c.job_lives, now);
    if (!c.use) {
      ASSERT_FALSE(use) << c.name;
      EXPECT_EQ(use.error_kind(), tenvora::ErrorKind::Refused) << c.name;
      EXPECT_EQ(use.error(), c.answer.is_approval()
                                 ? "Remote approval does not match the pending request"
                                 : "Remote interaction does not match the pending request")
          << c.name;
      continue;
    }
    ASSERT_TRUE(use) << c.name;
    EXPECT_EQ(*use, *c.use) << c.name;
    if (!c.consumes) {
      EXPECT_EQ(tasks, c.before) << c.name;
      continue;
    }
    const auto& r = tasks.at(0);
    EXPECT_FALSE(r.pending_approval_id || r.pending_approval_expires_at_ms ||
                 r.pending_interaction_id || r.pending_interaction_kind ||
                 r.pending_interaction_expires_at_ms)
        << c.name;
    const auto& list =
        c.answer.is_approval() ? r.consumed_approval_ids : r.consumed_interaction_ids;
    EXPECT_EQ(list, std::vector<std::string>{response_consumption_key("s", "t", c.answer.kind,
                                                                      c.answer.id)})
        << c.name;
    // The same answer again finds its key.
    auto again = consume_answer(tasks, "r", "s", "t", c.answer, c.job_lives, now);
    ASSERT_TRUE(again) << c.name;
    EXPECT_EQ(*again, AnswerUse::Drop) << c.name;

    // Released because no job took it: the record is as before, so a retry is used.
    std::optional<std::uint64_t> expiry;
    auto released = c.before;
    // Consuming clears the expiry from the record, so it is handed out through the last argument
    // and passed back to release_answer() to restore the prompt.
    ASSERT_TRUE(consume_answer(released, "r", "s", "t", c.answer, c.job_lives, now, &expiry));
    release_answer(released, "r", "s", "t", c.answer, expiry);
    // A prompt the record's rules refuse (one without an expiry) is not put back.
    const bool restorable = check_task_record(c.before.at(0)).ok();
    if (restorable) {
      EXPECT_EQ(released, c.before) << c.name;
    }
    auto retried = consume_answer(released, "r", "s", "t", c.answer, c.job_lives, now);
    ASSERT_TRUE(retried) << c.name;
    // The prompt stayed cleared, so there is nothing left for the retry to answer.
    if (!restorable) {
      EXPECT_EQ(*retried, AnswerUse::Drop) << c.name;
      continue;
    }
    EXPECT_EQ(*retried, *c.use) << c.name;
  }

  // A record that ended meanwhile, or took another prompt of the kind, keeps what it has.
  auto approved = [&](std::optional<std::uint64_t> expires_at) {
    std::vector<PersistedRemoteTask> tasks{approval(expires_at)};
    std::optional<std::uint64_t> expiry;
    EXPECT_TRUE(consume_answer(tasks, "r", "s", "t", {"approval", "a-1"}, true, now, &expiry));
    EXPECT_EQ(expiry, expires_at);
    return tasks;
  };
  auto ended = approved(2000);
  // The task ends between consuming and releasing; putting the prompt back would leave a completed
  // record with a pending prompt, which the record rules refuse.
  ended[0].completed = true;
  const auto ended_before = ended;
  release_answer(ended, "r", "s", "t", {"approval", "a-1"}, 2000);
  EXPECT_EQ(ended, ended_before);
  auto next = approved(2000);
  // Another prompt has taken the slot meanwhile, and restoring a-1 would overwrite a-2.
  next[0].pending_approval_id = "a-2";
  const auto next_before = next;
  release_answer(next, "r", "s", "t", {"approval", "a-1"}, 2000);
  EXPECT_EQ(next, next_before);
}

TEST(DeviceMetadata, PlatformsTheStateFileDoesNotAdmitAreStoredAsUnknown) {
  // Desktop platforms become unknown instead of causing an error; mobile is admitted as a name of
  // its own.
  const std::pair<const char*, const char*> cases[] = {
      {"ios", "ios"},       {"android", "android"}, {"windows", "unknown"},
      {"macos", "unknown"}, {"mobile", "mobile"},   {"unknown", "unknown"},
  };
  for (auto [sent, stored] : cases) EXPECT_EQ(stored_platform(sent), stored) << sent;
}

}  // namespace
