/*
 * Drives the storing and expiry of a task's pending prompts through a RemoteCore whose state file
 * counts its saves and can be made to fail. A test calls start() to write one phone and one task
 * to the file and build the core, then set() or take() runs one operation through the app.
 * record() reads the core's memory and saved_record() reads the file back. Refused or unsaved
 * changes must leave the record as it was; the last test checks the same kind of rules directly on
 * save_task_change().
 */
#include "tenvora_remote_transport/tasks/pending_prompts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>

#include "support/fixtures.hpp"
#include "support/test_app.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"
#include "tenvora_remote/state/state_store.hpp"
#include "tenvora_remote_transport/tasks/task_change.hpp"

namespace {

using namespace tenvora_remote_transport;
using namespace tenvora_remote;

// The state file, with saves counted and made to fail on demand.
class CountingStore final : public RemoteStateStore {
 public:
  explicit CountingStore(std::filesystem::path path) : file_(std::move(path)) {}
  tenvora::Result<std::optional<PersistedRemoteState>> load() override { return file_.load(); }
  tenvora::Result<void> save(const PersistedRemoteState& state) override {
    ++saves;
    // The attempt is counted before this check, so a save that fails still adds one, while the
    // file on disk isn't touched.
    if (fail) return tenvora::fail("could not write Remote state: disk full");
    return file_.save(state);
  }
  // The core gets a blocking executor, so a save may run on another thread than the test that
  // reads the counter or sets the flag.
  std::atomic<int> saves{0};
  std::atomic<bool> fail{false};

 private:
  FileRemoteStateStore file_;
};

using TaskEdit = std::function<void(PersistedRemoteTask&)>;

// start() must run before set(), take() or record(), since core is null until then. A second
// start() writes a fresh state over the file and replaces the core, which is how table tests run
// one row after another.
class PendingPrompts : public ::testing::Test {
 protected:
  // One phone with one task record, edited as the case needs.
  void start(const TaskEdit& edit = [](PersistedRemoteTask&) {}) {
    PersistedRemoteState state = PersistedRemoteState::fresh(remote_test::fixed_identity());
    state.devices.push_back(remote_test::paired_device(remote_test::fixed_identity(), route, 7));
    PersistedRemoteTask task;
    task.route_id = route;
    task.task_id = "t-1";
    task.remote_session_id = "s-1";
    task.local_session_id = "remote_local";
    task.created_at_ms = 1000;
    // Runs after the defaults are filled in, so a case can override any field, and before the
    // save, so the file and the core begin with the same record.
    edit(task);
    state.tasks.push_back(task);
    // Written straight to the store because the core is handed its state as an argument below; the
    // file then already holds the record when a test compares it.
    ASSERT_TRUE(store->save(state));
    store->saves = 0;
    (void)secrets->save_capability(route, {SecretText("capability")});
    core = std::make_shared<RemoteCore>(
        store, secrets, remote_test::fixed_identity(), RuntimeState{state, std::nullopt, {}, {}},
        SidecarConfig{"ws://127.0.0.1:9", std::string(64, 'a'), "Studio", "macos", "0.1.15"},
        nullptr, "https://relay.tenvora.example",
        RemoteCoreLinks{app_events(app), clock, app.runtime().blocking_executor()});
  }

  tenvora::Result<void> set(const std::string& task_id = "t-1", const std::string& id = "q_1",
                            InteractionKind kind = InteractionKind::Question,
                            const std::string& route_id = "") {
    // An empty route stands for the fixture's own, as a default argument can't name a non-static
    // member. Prompts set here expire at 5000, the time the expiry tests count from.
    return app.run(set_pending_interaction(*core, route_id.empty() ? route : route_id, "s-1",
                                           task_id, id, kind, 5000));
  }
  tenvora::Result<std::optional<ExpiredLocalInput>> take(std::uint64_t now) {
    return app.run(take_expired_input(*core, route, "s-1", "t-1", now));
  }
  // The temporary that lock_state() returns lives to the end of this statement, so the record is
  // copied before the state is let go.
  PersistedRemoteTask record() { return core->lock_state().value()->persisted.tasks.at(0); }
  PersistedRemoteTask saved_record() { return store->load().value()->tasks.at(0); }

  remote_test::TestApp app;
  std::shared_ptr<fw::ManualClock> clock = std::make_shared<fw::ManualClock>();
  remote_test::TempDir dir;
  std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>(dir / "remote.json");
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<RemoteCore> core;
  const std::string route = remote_test::route_of(7);
};

TEST_F(PendingPrompts, StoresThePromptAndSavesItBeforeItCounts) {
  start();
  ASSERT_TRUE(set("t-1", "plan_abc", InteractionKind::Plan));
  const auto stored = saved_record();
  EXPECT_EQ(stored.pending_interaction_id, "plan_abc");
  EXPECT_EQ(stored.pending_interaction_kind, "plan");
  EXPECT_EQ(stored.pending_interaction_expires_at_ms, 5000u);
  EXPECT_EQ(record(), stored);
  EXPECT_EQ(store->saves, 1);
}

TEST_F(PendingPrompts, RefusalsLeaveTheRecordAndTheFileUnchanged) {
  struct Case {
    const char* name;
    TaskEdit edit;
    std::string task_id;
    std::string route_id;
    std::string id;
    std::string error;
  };
  const auto none = [](PersistedRemoteTask&) {};
  const std::vector<Case> cases = {
      {"another task", none, "t-2", "", "q_1", "Remote task is unavailable"},
      {"another phone", none, "t-1", remote_test::route_of(8), "q_1",
       "Remote device is unavailable"},
      {"completed record", [](PersistedRemoteTask& t) { t.completed = true; }, "t-1", "", "q_1",
       "Remote task is unavailable"},
      {"approval pending",
       [](PersistedRemoteTask& t) {
         t.pending_approval_id = "approval_x";
         t.pending_approval_expires_at_ms = 9;
       },
       "t-1", "", "q_1", "Remote task already has a pending interaction"},
      {"interaction pending",
       [](PersistedRemoteTask& t) {
         t.pending_interaction_id = "question_x";
         t.pending_interaction_kind = "question";
         t.pending_interaction_expires_at_ms = 9;
       },
       "t-1", "", "q_1", "Remote task already has a pending interaction"},
      {"not a wire id", none, "t-1", "", "a b", "invalid pending Remote interaction"},
  };
  for (const auto& c : cases) {
    start(c.edit);
    const auto before = record();
    const auto file_before = remote_test::read_text(dir / "remote.json");
    const auto refused = set(c.task_id, c.id, InteractionKind::Question, c.route_id);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), c.error) << c.name;
    EXPECT_EQ(record(), before) << c.name;
    // The text shows a file that changed; the save count below also shows one rewritten with the
    // same content.
    EXPECT_EQ(remote_test::read_text(dir / "remote.json"), file_before) << c.name;
    EXPECT_EQ(store->saves, 0) << c.name;
  }
}

TEST_F(PendingPrompts, AFailedSaveStoresNothing) {
  start();
  // Set after start(), whose own save has to succeed.
  store->fail = true;
  const auto refused = set();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "could not write Remote state: disk full");
  // The prompt must not stay in memory once its save has failed, or the core would hold a prompt
  // that is gone after a restart.
  EXPECT_FALSE(record().pending_interaction_id);
}

TEST_F(PendingPrompts, ExpiryIsReachedAtItsMillisecondAndNothingIsSavedBefore) {
  start();
  ASSERT_TRUE(set("t-1", "question_q", InteractionKind::Question));
  // set() has saved once; from here a count of 0 means take() wrote nothing.
  store->saves = 0;
  // One millisecond short of 5000: a success with no value, which means nothing is due, as opposed
  // to an error.
  auto early = take(4999);
  ASSERT_TRUE(early);
  EXPECT_FALSE(*early);
  EXPECT_EQ(store->saves, 0);
  EXPECT_EQ(record().pending_interaction_id, "question_q");

  // The expiry itself counts as expired, so the comparison has to include equality.
  auto due = take(5000);
  ASSERT_TRUE(due);
  EXPECT_EQ(*due, ExpiredLocalInput::Question);
  const auto stored = saved_record();
  EXPECT_FALSE(stored.pending_interaction_id || stored.pending_interaction_kind ||
               stored.pending_interaction_expires_at_ms);
  // A later phone answer finds the prompt consumed.
  EXPECT_EQ(
      stored.consumed_interaction_ids,
      (std::vector<std::string>{response_consumption_key("s-1", "t-1", "question", "question_q")}));
  EXPECT_EQ(record(), stored);

  // Long past the expiry, yet the prompt was cleared by the take at 5000, so it isn't reported
  // twice.
  auto again = take(9000);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST_F(PendingPrompts, EachKindComesBackAsItsOwnInput) {
  const std::vector<std::pair<InteractionKind, ExpiredLocalInput>> cases = {
      {InteractionKind::Directory, ExpiredLocalInput::Directory},
      {InteractionKind::Question, ExpiredLocalInput::Question},
      {InteractionKind::Plan, ExpiredLocalInput::Plan},
  };
  for (const auto& [kind, expired] : cases) {
    start();
    ASSERT_TRUE(set("t-1", "p_1", kind));
    auto taken = take(6000);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, expired);
    EXPECT_EQ(record().consumed_interaction_ids.at(0),
              response_consumption_key("s-1", "t-1", interaction_kind_name(kind), "p_1"));
  }
}

TEST_F(PendingPrompts, AnExpiredApprovalIsTakenAndRemembered) {
  start([](PersistedRemoteTask& t) {
    t.pending_approval_id = "approval_a";
    t.pending_approval_expires_at_ms = 100;
  });
  // Approvals have their own id, expiry and list of consumed keys, but the same rule holds: at 100
  // an expiry of 100 is due.
  auto taken = take(100);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, ExpiredLocalInput::Approval);
  const auto stored = saved_record();
  EXPECT_FALSE(stored.pending_approval_id || stored.pending_approval_expires_at_ms);
  EXPECT_EQ(
      stored.consumed_approval_ids,
      (std::vector<std::string>{response_consumption_key("s-1", "t-1", "approval", "approval_a")}));
}

// Each stored prompt lacks a part or names a kind that doesn't exist. Although 50 is past its
// expiry of 10, take() must report it rather than treat it as expired or as absent.
TEST_F(PendingPrompts, BrokenStoredPromptsAreReportedAndLeftAsTheyAre) {
  struct Case {
    const char* name;
    TaskEdit edit;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"approval expiry without id",
       [](PersistedRemoteTask& t) { t.pending_approval_expires_at_ms = 10; },
       "invalid pending Remote approval"},
      {"interaction without kind",
       [](PersistedRemoteTask& t) {
         t.pending_interaction_id = "q_1";
         t.pending_interaction_expires_at_ms = 10;
       },
       "invalid pending Remote interaction"},
      {"interaction of another kind",
       [](PersistedRemoteTask& t) {
         t.pending_interaction_id = "q_1";
         t.pending_interaction_kind = "notice";
         t.pending_interaction_expires_at_ms = 10;
       },
       "invalid pending Remote interaction"},
  };
  for (const auto& c : cases) {
    start(c.edit);
    const auto before = record();
    const auto taken = take(50);
    ASSERT_FALSE(taken) << c.name;
    EXPECT_EQ(taken.error(), c.error) << c.name;
    EXPECT_EQ(record(), before) << c.name;
  }
}

TEST_F(PendingPrompts, NothingToTakeForAMissingRecordOrABrokenLock) {
  start();
  auto missing = app.run(take_expired_input(*core, route, "s-1", "t-9", 100000));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  try {
    // The guard is destroyed while the exception unwinds, which leaves the state lock unusable for
    // later callers.
    auto state = core->lock_state();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // A broken lock must come back as an error; an empty result would read as no prompt due.
  const auto broken = take(100000);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Remote state lock is unavailable");
}

}  // namespace

namespace {

// Calls save_task_change() directly, without set_pending_interaction() in front, so the checks on
// the save path itself are what refuse these edits.
TEST_F(PendingPrompts, TheSavePathRefusesAChangeThatBreaksTheRecordsRules) {
  struct Case {
    const char* name;
    TaskEdit change;
    const char* error;
  };
  const Case cases[] = {
      {"a prompt on an ended record",
       [](PersistedRemoteTask& t) {
         t.completed = true;
         t.pending_approval_id = "a_1";
         t.pending_approval_expires_at_ms = 5000;
       },
       "Remote task is unavailable"},
      {"two prompts at once",
       [](PersistedRemoteTask& t) {
         // Each prompt is complete on its own, so having both is the one rule broken.
         t.pending_approval_id = "a_1";
         t.pending_approval_expires_at_ms = 5000;
         t.pending_interaction_id = "q_1";
         t.pending_interaction_kind = "question";
         t.pending_interaction_expires_at_ms = 5000;
       },
       "Remote task already has a pending interaction"},
      {"an approval id that is no wire id",
       [](PersistedRemoteTask& t) {
         t.pending_approval_id = "a 1";
         t.pending_approval_expires_at_ms = 5000;
       },
       "invalid pending Remote approval"},
      {"an interaction without its kind",
       [](PersistedRemoteTask& t) {
         t.pending_interaction_id = "q_1";
         t.pending_interaction_expires_at_ms = 5000;
       },
       "invalid pending Remote interaction"},
      {"a local session that is no wire id",
       [](PersistedRemoteTask& t) { t.local_session_id = "a.b"; }, "invalid Remote task state"},
      {"an answer remembered twice",
       [](PersistedRemoteTask& t) {
         t.consumed_approval_ids = {"k", "k"};
       },
       "invalid Remote approval state"},
  };
  start();
  // One start() serves all rows, as each refusal has to leave the record equal to this copy; a row
  // that leaked its change would fail here and could upset the next.
  const PersistedRemoteTask before = record();
  for (const Case& c : cases) {
    // The change reports success itself, so a refusal can only come from the save path around it.
    RecordChange<void> change = [&c](PersistedRemoteTask& t) {
      c.change(t);
      return tenvora::Result<void>();
    };
    auto saved = app.run(save_task_change(*core, TaskKey{route, "s-1", "t-1"}, change));
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error(), c.error) << c.name;
    EXPECT_EQ(record(), before) << c.name;
    EXPECT_EQ(saved_record(), before) << c.name;
    EXPECT_EQ(store->saves.load(), 0) << c.name;
  }

  // The same path saves a change that keeps the rules.
  RecordChange<void> ask = [](PersistedRemoteTask& t) {
    return open_prompt(t, "approval", "a_1", 5000);
  };
  // Run after the refusals on the same core, so it also shows they left it usable.
  ASSERT_TRUE(app.run(save_task_change(*core, TaskKey{route, "s-1", "t-1"}, ask)));
  EXPECT_EQ(saved_record().pending_approval_id, "a_1");
}

}  // namespace
