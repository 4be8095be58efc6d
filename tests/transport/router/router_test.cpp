/*
 * Dispatches remote events through the fixture and checks the effects in three places: the
 * commands the scripted turns saw, the task records held in the state, and the events sent out.
 * Tests that need existing records or a special turn script set these up before start(), then
 * create tasks and wait for their turns to begin. Jobs run alongside the test, so whatever a job
 * does on its own is polled with wait_until, while effects that dispatch() guarantees are checked
 * as soon as it returns. Delivery limits, retries and prompt expiry follow the fixture's clock,
 * which the tests move with advance().
 */
#include <gtest/gtest.h>

#include "router_fixture.hpp"
#include "tenvora_remote/state/validation.hpp"
#include "tenvora_remote_transport/tasks/task_admission.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"

namespace transport_test {
namespace {

using namespace std::chrono_literals;
using tenvora::ErrorKind;
using tenvora_remote::PersistedRemoteTask;
namespace protocol = tenvora_remote::protocol;

// Route and session come from the fixture, so the record matches the events that dispatch()
// delivers. The completed flag and the pending fields keep their defaults, and callers set what
// they need. The local session id is just a prefixed task id, "t-a" giving "remote_t-a", not a
// result of local_session_id().
PersistedRemoteTask open_record(const RouterFixture& f, std::string task_id,
                                std::uint64_t created = 10) {
  PersistedRemoteTask r;
  r.route_id = f.route;
  r.task_id = std::move(task_id);
  r.remote_session_id = f.session;
  // Reads r.task_id because the task_id parameter has already been moved from.
  r.local_session_id = "remote_" + r.task_id;
  r.created_at_ms = created;
  return r;
}

// Uses the fixture's clock, not the system's, in the unit of the records' creation and expiry
// fields. Until a test calls advance(), results can be compared for equality.
std::uint64_t now_ms(const RouterFixture& f) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(f.clock->now().time_since_epoch())
          .count());
}

// Returns a copy of the first TaskFailed for the task, or nullopt if there is none. The copy
// matters: callers pass the temporary from sent(), which is gone once the call's statement ends.
std::optional<protocol::TaskFailed> failure_in(const std::vector<protocol::RemoteEvent>& events,
                                               const std::string& task_id) {
  for (const auto& e : events) {
    const auto* failed = std::get_if<protocol::TaskFailed>(&e.payload.value);
    if (failed != nullptr && failed->task_id == task_id) return *failed;
  }
  return std::nullopt;
}

// The same TaskCreate is dispatched before, during and after the run, and only the first may start
// a turn. After the end no live job is left to reveal the repeat, but the completed record still
// is.
TEST_F(RouterFixture, ATaskStartsOnceAndEndsItsRecord) {
  start();
  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-1", "Summarise the report"}));
  ASSERT_TRUE(turns.wait_started(1));
  const auto turn = turns.started().at(0);
  EXPECT_EQ(turn.route_id, route);
  EXPECT_EQ(turn.remote_session_id, session);
  EXPECT_EQ(turn.task_id, "t-1");
  EXPECT_EQ(turn.content, "Summarise the report");
  EXPECT_EQ(turn.local_session_id,
            tenvora_remote_transport::local_session_id(route, session, "t-1"));
  const auto record = task("t-1");
  EXPECT_FALSE(record.completed);
  EXPECT_EQ(record.local_session_id, turn.local_session_id);
  // The clock has not moved since the dispatch, so the record's creation, the turn's start and the
  // present agree to the millisecond.
  EXPECT_EQ(record.created_at_ms, turn.started_at_ms);
  EXPECT_EQ(record.created_at_ms, now_ms(*this));
  EXPECT_TRUE(busy());
  EXPECT_EQ(sent_types(), std::vector<std::string>{"device.busy"});

  // Again while it runs: nothing starts and nothing is sent.
  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-1", "Summarise the report"}));
  turns.finish("t-1");
  ASSERT_TRUE(wait_until([&] { return task("t-1").completed && !busy(); }));
  // Waited for separately, because the record can be completed and the busy mark cleared before
  // device.online shows up among the sent events.
  ASSERT_TRUE(wait_until([&] { return sent_types().size() == 2; }));
  EXPECT_EQ(sent_types(), (std::vector<std::string>{"device.busy", "device.online"}));

  // Again once it completed: still nothing, and the ended job has left the table.
  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-1", "Summarise the report"}));
  EXPECT_EQ(live_jobs(), 0u);
  EXPECT_EQ(turns.started().size(), 1u);
  EXPECT_EQ(sent_types().size(), 2u);
  EXPECT_EQ(tasks().size(), 1u);
}

TEST_F(RouterFixture, ATurnThatCannotEndItselfIsReportedOnce) {
  start();
  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-1", "go"}));
  ASSERT_TRUE(turns.wait_started(1));
  turns.finish("t-1", tenvora::fail("the agent server closed the session"));
  ASSERT_TRUE(wait_until([&] { return sent_types().size() == 3 && task("t-1").completed; }));
  EXPECT_EQ(sent_types(),
            (std::vector<std::string>{"device.busy", "task.failed", "device.online"}));
  const auto failed = failure_in(sent(), "t-1");
  ASSERT_TRUE(failed);
  // The text given to finish() does not reach the phone. It gets a fixed code and message instead,
  // so local details such as the agent server stay on the desktop.
  EXPECT_EQ(failed->error_code, "local_runtime_failed");
  EXPECT_EQ(failed->safe_message, "The desktop task could not continue.");
  EXPECT_FALSE(busy());
}

TEST_F(RouterFixture, AFifthLiveJobIsRefusedUntilOneEnds) {
  start();
  for (const char* id : {"t-1", "t-2", "t-3", "t-4"})
    ASSERT_TRUE(dispatch(protocol::TaskCreate{id, "go"}));
  ASSERT_TRUE(turns.wait_started(4));
  // Clears the mark left by the four running jobs. Otherwise the later busy() check could not tell
  // whether the refused create had set it.
  core->set_busy(route, false);
  const auto before = sent().size();

  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-5", "go"}));
  const auto events = sent();
  ASSERT_EQ(events.size(), before + 1);
  const auto failed = failure_in(events, "t-5");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error_code, "desktop_busy");
  EXPECT_EQ(failed->safe_message, "The desktop is already running several remote tasks.");
  // The refused t-5 leaves no record behind. That lets the same id start a turn further down
  // instead of counting as a repeat of a known task.
  EXPECT_EQ(tasks().size(), 4u);
  EXPECT_FALSE(busy());

  // An ended job frees its place at the next event.
  turns.finish("t-1");
  ASSERT_TRUE(wait_until([&] { return task("t-1").completed; }));
  ASSERT_TRUE(wait_until([&] { return turns.started().size() == 4 && !busy(); }));
  // One event over the snapshot is the task.failed for t-5, the second comes from the end of t-1.
  // Waiting for it makes sure t-1 is finished before t-5 is tried again.
  ASSERT_TRUE(wait_until([&] { return sent().size() == before + 2; }));  // device.online
  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-5", "go"}));
  EXPECT_TRUE(turns.wait_started(5));
  EXPECT_EQ(live_jobs(), 4u);
}

TEST_F(RouterFixture, ACancelInterruptsTheJobOnce) {
  start();
  // Cancelling a task that has neither record nor job succeeds quietly, and the later check of
  // seen() shows that it reached no turn.
  ASSERT_TRUE(dispatch(protocol::TaskCancel{"t-unknown"}));
  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-1", "go"}));
  ASSERT_TRUE(turns.wait_started(1));
  ASSERT_TRUE(dispatch(protocol::TaskCancel{"t-1"}));
  // Needs no wait: dispatch() of a cancel returns only after a serving job has taken the
  // interrupt, or after the limit that the next test covers.
  EXPECT_EQ(turns.seen(), std::vector<std::string>{"interrupt"});
  ASSERT_TRUE(wait_until([&] { return task("t-1").completed; }));
  // The job has ended: a second cancel reaches nothing.
  ASSERT_TRUE(dispatch(protocol::TaskCancel{"t-1"}));
  EXPECT_EQ(turns.seen(), std::vector<std::string>{"interrupt"});
}

TEST_F(RouterFixture, ACancelOfAJobHeldPastTheLimitLetsTheNextEventThroughAndStillStands) {
  // The turn starts but does not read its commands, so the interrupt stays queued until serve() is
  // called.
  turns.script.serving = false;
  start();
  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-1", "go"}));
  ASSERT_TRUE(turns.wait_started(1));
  // Runs on another thread because the dispatch blocks until the limit passes, and only this
  // thread can move the clock to that point.
  auto cancelling = dispatch_async(protocol::TaskCancel{"t-1"});
  advance(timing.interrupt_limit);
  // The 10s are real time, an upper bound for the other thread to wake and return, unrelated to
  // the limit under test.
  ASSERT_EQ(cancelling.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(cancelling.get());
  EXPECT_TRUE(dispatch(protocol::DeviceOnline{}));
  EXPECT_TRUE(turns.seen().empty());
  // What the user asked for still happens once the job reads its commands.
  turns.serve("t-1");
  ASSERT_TRUE(turns.wait_seen(1));
  EXPECT_EQ(turns.seen(), std::vector<std::string>{"interrupt"});
}

// Four tasks, each waiting on one prompt of its kind.
struct Prompted {
  std::string task;
  protocol::EventPayload answer;
  std::string delivered;          // as the turn sees it
  std::string delivered_expired;  // when the prompt had expired
};

// The task and prompt ids must match those add_prompts() writes into the records, and the strings
// must match the format of turns.seen(). An expired answer turns into a refusal: "once" becomes
// "deny", "granted" becomes "refused", the question's text becomes empty, which leaves the
// trailing space, and the plan's "ship it" gives way to a note about the expiry.
std::vector<Prompted> prompted_tasks() {
  return {
      {"t-a", protocol::ApprovalApproved{"t-a", "a-1", "once"}, "approval a-1 once",
       "approval a-1 deny"},
      {"t-d", protocol::DirectoryResponded{"t-d", "d-1", true}, "directory d-1 granted",
       "directory d-1 refused"},
      {"t-q", protocol::QuestionResponded{"t-q", "q-1", "blue"}, "question q-1 blue",
       "question q-1 "},
      {"t-p", protocol::PlanResponded{"t-p", "p-1", true, "ship it"}, "plan p-1 approved ship it",
       "plan p-1 rejected The response expired."},
  };
}

// Gives each of the four tasks an open record with one pending prompt. Approvals have pending
// fields of their own, while directory, question and plan prompts share one set and are told apart
// by their kind. Records go straight into the state, so callers do this before start().
void add_prompts(RouterFixture& f, std::uint64_t expires_at) {
  auto a = open_record(f, "t-a");
  a.pending_approval_id = "a-1";
  a.pending_approval_expires_at_ms = expires_at;
  f.state().tasks.push_back(a);
  // Only the first element spells out std::tuple; the other braced lists take their type from it.
  for (auto [task, id, kind] : {std::tuple{"t-d", "d-1", "directory"},
                                {"t-q", "q-1", "question"},
                                {"t-p", "p-1", "plan"}}) {
    auto r = open_record(f, task);
    r.pending_interaction_id = id;
    r.pending_interaction_kind = kind;
    r.pending_interaction_expires_at_ms = expires_at;
    f.state().tasks.push_back(r);
  }
}

// The tasks already have open records but no live job, so each create starts a turn for the
// existing record. Four is also the most jobs that may live at once, so a test using this helper
// has no room for another. A failed ASSERT leaves only this helper, not the calling test.
void start_prompted(RouterFixture& f) {
  for (const auto& p : prompted_tasks())
    ASSERT_TRUE(f.dispatch(protocol::TaskCreate{p.task, "go"}));
  ASSERT_TRUE(f.turns.wait_started(4));
}

TEST_F(RouterFixture, EachAnswerReachesItsJobExactlyOnce) {
  add_prompts(*this, now_ms(*this) + 60'000);
  start();
  start_prompted(*this);
  std::vector<std::string> expected;
  for (const auto& p : prompted_tasks()) {
    ASSERT_TRUE(dispatch(p.answer)) << p.task;
    ASSERT_TRUE(dispatch(p.answer)) << p.task;  // sent twice by the phone
    expected.push_back(p.delivered);
    EXPECT_EQ(turns.seen(), expected) << p.task;
    const auto record = task(p.task);
    // The answered id has left its pending field and sits in exactly one of the two consumed
    // lists, which is how the repeated answer can succeed without being delivered again.
    EXPECT_FALSE(record.pending_approval_id || record.pending_interaction_id) << p.task;
    EXPECT_EQ(record.consumed_approval_ids.size() + record.consumed_interaction_ids.size(), 1u)
        << p.task;
    EXPECT_FALSE(record.completed) << p.task;
  }
}

// The prompts expire at exactly the current millisecond and the clock stands still, so this also
// fixes the boundary: an expiry equal to now counts as expired. The dispatch still succeeds, since
// the job must hear something to stop waiting.
TEST_F(RouterFixture, AnAnswerAfterItsPromptExpiredArrivesAsTheRefusal) {
  add_prompts(*this, now_ms(*this));
  start();
  start_prompted(*this);
  std::vector<std::string> expected;
  for (const auto& p : prompted_tasks()) {
    ASSERT_TRUE(dispatch(p.answer)) << p.task;
    expected.push_back(p.delivered_expired);
  }
  EXPECT_EQ(turns.seen(), expected);
}

TEST_F(RouterFixture, AnAnswerForAnotherPromptDeliversNothingAndIsRefused) {
  add_prompts(*this, now_ms(*this) + 60'000);
  start();
  start_prompted(*this);
  // Covers a wrong approval id, a wrong interaction id, a right id under the wrong kind, and
  // scopes that contradict their event: an approval may not say "deny", nor a rejection "once".
  const std::pair<protocol::EventPayload, const char*> cases[] = {
      {protocol::ApprovalApproved{"t-a", "a-2", "once"},
       "Remote approval does not match the pending request"},
      {protocol::QuestionResponded{"t-q", "q-2", "blue"},
       "Remote interaction does not match the pending request"},
      // The id of the pending question under another kind.
      {protocol::PlanResponded{"t-q", "q-1", true, ""},
       "Remote interaction does not match the pending request"},
      {protocol::ApprovalApproved{"t-a", "a-1", "deny"}, "invalid Remote approval scope"},
      {protocol::ApprovalRejected{"t-a", "a-1", "once"}, "invalid Remote approval scope"},
  };
  const auto before = tasks();
  for (const auto& [answer, error] : cases) {
    auto routed = dispatch(answer);
    ASSERT_FALSE(routed) << error;
    EXPECT_EQ(routed.error(), error);
    // Refused, so the frame is counted and the phone's next event gets through.
    EXPECT_EQ(routed.error_kind(), ErrorKind::Refused) << error;
  }
  EXPECT_TRUE(turns.seen().empty());
  // Compares whole records, so a refused answer may neither consume an id nor clear a prompt; the
  // right answer can still come later.
  EXPECT_EQ(tasks(), before);
  EXPECT_TRUE(dispatch(protocol::DeviceOnline{}));
}

TEST_F(RouterFixture, AnAnswerTheJobHadNotTakenInTimeIsWithdrawnReleasedAndItsTaskLeftToTheJob) {
  add_prompts(*this, now_ms(*this) + 60'000);
  turns.script.serving = false;
  start();
  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-a", "go"}));
  ASSERT_TRUE(turns.wait_started(1));
  auto answering = dispatch_async(protocol::ApprovalApproved{"t-a", "a-1", "once"});
  // Reaches the delivery limit while the job is not reading, so the answer is withdrawn before it
  // was taken.
  advance(timing.delivery_limit);
  ASSERT_EQ(answering.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(answering.get());
  // The job still runs, so its record stays open for it to end; the answer it never took is
  // released: its prompt is pending again, and the phone's retry would be delivered.
  auto record = task("t-a");
  EXPECT_FALSE(record.completed);
  EXPECT_EQ(record.pending_approval_id, std::optional<std::string>("a-1"));
  EXPECT_TRUE(record.consumed_approval_ids.empty());

  // Once the job reads its commands, the withdrawn answer is not acted on, and nothing stops the
  // task: the phone's answer sent again is.
  turns.serve("t-a");
  // The withdrawn command must be read before the answer is sent again, which fixes the order of
  // the two entries checked below.
  ASSERT_TRUE(turns.wait_seen(1));
  EXPECT_TRUE(dispatch(protocol::ApprovalApproved{"t-a", "a-1", "once"}));
  ASSERT_TRUE(turns.wait_seen(2));
  EXPECT_EQ(turns.seen(), (std::vector<std::string>{"void approval a-1", "approval a-1 once"}));
  EXPECT_FALSE(task("t-a").completed);
}

TEST_F(RouterFixture, AnAnswerTheJobTookStandsThoughItsReplyIsLate) {
  add_prompts(*this, now_ms(*this) + 60'000);
  // The turn acts on commands but holds back its replies, so the router has to tell a taken answer
  // from one still waiting.
  turns.script.silent = true;
  start();
  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-q", "go"}));
  ASSERT_TRUE(turns.wait_started(1));
  auto answering = dispatch_async(protocol::QuestionResponded{"t-q", "q-1", "blue"});
  // Must come before the clock moves. If the limit passed before the job took the answer, it would
  // be withdrawn, as in the test above.
  ASSERT_TRUE(turns.wait_seen(1));
  advance(timing.delivery_limit);
  ASSERT_EQ(answering.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(answering.get());
  // Nothing interrupts a job that acted on the answer.
  EXPECT_TRUE(dispatch(protocol::DeviceOnline{}));
  EXPECT_EQ(turns.seen(), std::vector<std::string>{"question q-1 blue"});
  EXPECT_FALSE(task("t-q").completed);
}

TEST_F(RouterFixture, AJobThatRefusesItsAnswerIsInterruptedAndItsTaskEnds) {
  add_prompts(*this, now_ms(*this) + 60'000);
  // Makes the turn answer commands with an error. The router reacts by interrupting the job, and
  // the error does not come back from dispatch(), which still succeeds.
  turns.script.reply = tenvora::fail("Remote approval is not pending");
  start();
  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-a", "go"}));
  ASSERT_TRUE(turns.wait_started(1));
  EXPECT_TRUE(dispatch(protocol::ApprovalApproved{"t-a", "a-1", "once"}));
  EXPECT_EQ(turns.seen(), (std::vector<std::string>{"approval a-1 once", "interrupt"}));
  ASSERT_TRUE(wait_until([&] { return task("t-a").completed && !busy(); }));
}

TEST_F(RouterFixture, AnAnswerWithoutRecordGoesToItsJobAsItCame) {
  // A record-less job (as a conversation watcher is) gets the answer unchecked; no job, no error.
  start();
  EXPECT_TRUE(dispatch(protocol::QuestionResponded{"t-none", "q-1", "blue"}));
  EXPECT_TRUE(dispatch(protocol::ApprovalApproved{"t-none", "a-1", "once"}));
  EXPECT_TRUE(turns.seen().empty());
}

TEST_F(RouterFixture, PresenceEventsMarkTheRoute) {
  start();
  struct Step {
    protocol::EventPayload event;
    bool connected;
    bool busy;
  };
  // The steps run in order on one route. DeviceBusy comes right before DeviceOffline so that going
  // offline is seen to clear both marks, and the last step shows that the route can come back.
  const Step steps[] = {
      {protocol::DeviceBusy{}, true, true},    {protocol::DeviceOnline{}, true, false},
      {protocol::DeviceBusy{}, true, true},    {protocol::DeviceOffline{}, false, false},
      {protocol::DeviceOnline{}, true, false},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(dispatch(s.event)) << s.event.event_type();
    EXPECT_EQ(connected(), s.connected) << s.event.event_type();
    EXPECT_EQ(busy(), s.busy) << s.event.event_type();
  }
}

// A platform name that does not fit a phone is stored as "unknown" rather than refused, so the
// name and app version still arrive. Each stored result must also pass the validation applied to
// loaded state.
TEST_F(RouterFixture, MetadataIsStoredAndTheStateStillLoadsAfterARestart) {
  start();
  const std::tuple<const char*, const char*> cases[] = {
      {"windows", "unknown"}, {"macos", "unknown"}, {"android", "android"}};
  for (auto [platform, stored] : cases) {
    ASSERT_TRUE(dispatch(protocol::DeviceMetadata{"Field Phone", platform, "2.4.1"}));
    auto device = core->device(route);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->name, "Field Phone");
    EXPECT_EQ(device->platform, stored);
    EXPECT_EQ(device->app_version, "2.4.1");
    // What the next start reads from disk.
    tenvora_remote::FileRemoteStateStore reread(folder / "remote.json");
    auto loaded = reread.load();
    ASSERT_TRUE(loaded && loaded->has_value()) << platform;
    EXPECT_TRUE(tenvora_remote::validate_loaded_state(**loaded, make_desktop(), *secrets))
        << platform;
    EXPECT_EQ((*loaded)->devices.at(0).platform, stored);
  }
}

TEST_F(RouterFixture, OnlyARevocationOfThisPhonesKeyDisconnectsIt) {
  start();
  const struct {
    protocol::DeviceRevoked revoked;
    bool accepted;
  } cases[] = {
      {{"desktop", phone.key_id}, false},
      {{"mobile", make_phone(7).key_id}, false},
      {{"mobile", phone.key_id}, true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(connected());
    auto routed = dispatch(c.revoked);
    EXPECT_EQ(routed.ok(), c.accepted) << c.revoked.revoked_role;
    if (!c.accepted) {
      EXPECT_EQ(routed.error(), "Remote event is not accepted by desktop");
      EXPECT_EQ(routed.error_kind(), ErrorKind::Refused);
      continue;
    }
    EXPECT_FALSE(connected());
    // Revocation ends the connection but keeps the device entry.
    EXPECT_TRUE(core->device(route));
  }
}

TEST_F(RouterFixture, EventsThisDesktopDoesNotTakeAreRefused) {
  start();
  // These payloads are valid events, but they report a task's progress to the phone, so the
  // desktop refuses them when they come in.
  const protocol::EventPayload desktop_only[] = {
      protocol::TaskCompleted{"t-1"},
      protocol::MessageDelta{"t-1", "s-1", "hi"},
      protocol::ApprovalRequired{"t-1", "a-1", "shell", "ls", 5},
  };
  for (const auto& payload : desktop_only) {
    auto routed = dispatch(payload);
    ASSERT_FALSE(routed) << payload.event_type();
    EXPECT_EQ(routed.error(), "Remote event is not accepted by desktop");
    EXPECT_EQ(routed.error_kind(), ErrorKind::Refused);
  }
  EXPECT_TRUE(sent().empty());
}

TEST_F(RouterFixture, TheOldestCompletedRecordMakesRoomForANewTask) {
  // Fills the route to its record limit, which must be above 41 for both completed records to
  // exist.
  for (std::uint64_t i = 0; i < tenvora_remote_transport::kTaskRecordsPerRoute; ++i) {
    auto r = open_record(*this, "old-" + std::to_string(i), 1000 + i);
    r.completed = i == 40 || i == 41;
    // Record 40 is completed with time 1040 and stands earlier in the list, while 41 gets time 3.
    // Removing old-41 therefore shows that age decides and not position. Open records such as
    // old-0, at 1000, are older than 40 but must stay.
    if (i == 41) r.created_at_ms = 3;  // the oldest completed
    state().tasks.push_back(r);
  }
  start();
  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-new", "go"}));
  ASSERT_TRUE(turns.wait_started(1));
  const auto records = tasks();
  ASSERT_EQ(records.size(), tenvora_remote_transport::kTaskRecordsPerRoute);
  EXPECT_EQ(records.back().task_id, "t-new");
  for (const auto& r : records) EXPECT_NE(r.task_id, "old-41");
}

// With no completed record to drop, the new task is turned away and the open ones are kept. The
// dispatch itself succeeds, and the phone learns of the refusal from a single task.failed, with no
// device.busy before it.
TEST_F(RouterFixture, AllRecordsOpenAnswersCapacityReachedAndTheEventIsHandled) {
  for (std::uint64_t i = 0; i < tenvora_remote_transport::kTaskRecordsPerRoute; ++i) {
    state().tasks.push_back(open_record(*this, "old-" + std::to_string(i), 1000 + i));
  }
  start();
  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-new", "go"}));
  const auto failed = failure_in(sent(), "t-new");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error_code, "remote_capacity_reached");
  EXPECT_EQ(failed->safe_message,
            "The desktop is already handling the maximum number of remote tasks.");
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(tasks().size(), tenvora_remote_transport::kTaskRecordsPerRoute);
  EXPECT_TRUE(turns.started().empty());
  EXPECT_FALSE(busy());
}

TEST_F(RouterFixture, TheEndOfATaskIsSavedEvenWhenTheFirstSavesFail) {
  start();
  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-1", "go"}));
  ASSERT_TRUE(turns.wait_started(1));
  // Set only once the turn has started, so that the failures fall on saving the task's end and not
  // on its creation.
  store->failing = 2;
  turns.finish("t-1");
  // Each step lets one retry come due: the first save fails, the retry after one interval fails
  // too, and the one after the second interval goes through.
  advance(timing.reliable_retry);
  advance(timing.reliable_retry);
  ASSERT_TRUE(wait_until([&] { return task("t-1").completed && !busy(); }));
  // Zero means both planned failures were used up, so the completion seen above came from a later
  // attempt.
  EXPECT_EQ(store->failing, 0);
  // Saved: the next start reads it as ended.
  tenvora_remote::FileRemoteStateStore reread(folder / "remote.json");
  auto loaded = reread.load();
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_TRUE((*loaded)->tasks.at(0).completed);
}

}  // namespace
}  // namespace transport_test
