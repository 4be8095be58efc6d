/*
 * Pins the rules for continuing a desktop conversation on behalf of a remote task. The first tests
 * cover the id a delivery gets and the reply that confirms it, then which commands answer a
 * forwarded prompt and how the task's record holds that prompt. The rest drive
 * ContinueMonitorState by hand, as its owner would: cycles, pages, files and failures go in, and
 * outcome() stays empty until the closing event is settled. Times are passed in as plain values,
 * so limits are tried at their exact edge without waiting.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <set>
#include <tuple>

#include "local_commands.hpp"
#include "tenvora_remote_transport/conversations/continue_monitor.hpp"
#include "tenvora_remote_transport/conversations/forwarded_prompt.hpp"
#include "tenvora_remote_transport/sidecar/conversation_delivery.hpp"

namespace {

using namespace tenvora_remote_transport;
namespace protocol = tenvora_remote::protocol;
using tenvora_remote::PersistedRemoteTask;
using Prompt = DesktopPendingInbox;
using Response = LocalInteractionResponse;

// The id must come out the same for the same route, session and task, as the second call checks.
// Its 52 characters are the nine of "delivery_" and 43 more, all letters, digits, "-" or "_".
TEST(DeliveryId, ShapeStabilityAndEveryInputCounts) {
  const std::string id = scoped_remote_delivery_id("route", "session", "task");
  EXPECT_EQ(id.size(), 52u);
  EXPECT_EQ(id.rfind("delivery_", 0), 0u);
  EXPECT_EQ(
      id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  EXPECT_EQ(id, scoped_remote_delivery_id("route", "session", "task"));
  std::set<std::string> distinct{id};
  for (auto [r, s, t] : {std::tuple{"route2", "session", "task"},
                         {"route", "session2", "task"},
                         {"route", "session", "task2"},
                         // The parts are kept apart: moving a line feed's place changes the id.
                         {"route\nsession", "", "task"}}) {
    distinct.insert(scoped_remote_delivery_id(r, s, t));
  }
  // The original and four variants; the set merges equal ids, so a single collision makes the
  // count fall short.
  EXPECT_EQ(distinct.size(), 5u);
}

// Two errors divide the refusals. A reply that is ok and names this delivery, but whose mode is
// absent, unknown or not a string, gives kInvalidContinuationResponse. A wrong or absent ok, a
// wrong or absent id, an extra key or a value that is not an object gives kContinuationRejected.
// The order of the keys does not matter.
TEST(DeliveryReply, OnlyTheExactShapeForThisDeliveryIsTaken) {
  const std::string id = "delivery_abc";
  struct Case {
    const char* reply;
    std::string mode;   // when taken
    std::string error;  // when not
  };
  const std::vector<Case> cases = {
      {R"({"ok":true,"delivery_id":"delivery_abc","delivery":"started"})", "started", ""},
      {R"({"delivery":"steered","delivery_id":"delivery_abc","ok":true})", "steered", ""},
      {R"({"ok":true,"delivery_id":"delivery_abc","delivery":"queued"})", "",
       kInvalidContinuationResponse},
      {R"({"ok":true,"delivery_id":"delivery_abc"})", "", kInvalidContinuationResponse},
      {R"({"ok":true,"delivery_id":"delivery_abc","delivery":1})", "",
       kInvalidContinuationResponse},
      {R"({"ok":true,"delivery_id":"delivery_abc","delivery":"started","extra":1})", "",
       kContinuationRejected},
      {R"({"ok":false,"delivery_id":"delivery_abc","delivery":"started"})", "",
       kContinuationRejected},
      {R"({"ok":"true","delivery_id":"delivery_abc","delivery":"started"})", "",
       kContinuationRejected},
      {R"({"delivery_id":"delivery_abc","delivery":"started"})", "", kContinuationRejected},
      {R"({"ok":true,"delivery_id":"delivery_other","delivery":"started"})", "",
       kContinuationRejected},
      {R"({"ok":true,"delivery":"started"})", "", kContinuationRejected},
      {R"(["ok"])", "", kContinuationRejected},
      {R"("started")", "", kContinuationRejected},
  };
  for (const auto& c : cases) {
    const auto got = delivery_mode(boost::json::parse(c.reply), id);
    // An empty error marks a reply that must be taken. The ASSERT in each branch leaves the test
    // before the value or the error of a result in the wrong state is read.
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.reply << ": " << got.error();
      EXPECT_EQ(*got, c.mode) << c.reply;
    } else {
      ASSERT_FALSE(got) << c.reply;
      EXPECT_EQ(got.error(), c.error) << c.reply;
    }
  }
}

using transport_test::approval;
using transport_test::interaction;

// A command answers a prompt only when both its id and its kind match the one forwarded. The
// refusal depends on the command: an approval gets kApprovalNotPending, an answer to an
// interaction gets kInteractionMismatch, and both get the same when nothing was forwarded. An
// interrupt is refused even while a prompt waits.
TEST(ForwardedPrompt, CommandsBecomeInboxAnswersOnlyForTheForwardedPrompt) {
  const Prompt ask_tool{Prompt::Approval{"appr-1", "shell", "run ls"}};
  const Prompt folder{Prompt::Directory{"dir-1", "needs it", "/home/me/src", true}};
  const Prompt question{Prompt::Question{"q-1", "{}"}};
  const Prompt plan{Prompt::Plan{"plan-1", "1. do it"}};
  struct Case {
    const char* name;
    std::optional<Prompt> shown;
    LocalCommand command;
    std::string resolution;  // when answered
    std::string refusal;     // when refused
  };
  std::vector<Case> cases;
  cases.push_back({"interrupt", ask_tool, LocalCommand{LocalCommand::Interrupt{}}, "",
                   kContinuationInterruptRefused});
  cases.push_back({"approve once", ask_tool, approval("appr-1", "once"), "once", ""});
  cases.push_back({"reject", ask_tool, approval("appr-1", "deny"), "deny", ""});
  cases.push_back(
      {"other approval", ask_tool, approval("appr-2", "once"), "", kApprovalNotPending});
  cases.push_back({"approval, nothing forwarded", std::nullopt, approval("appr-1", "once"), "",
                   kApprovalNotPending});
  cases.push_back(
      {"approval of a question's id", question, approval("q-1", "once"), "", kApprovalNotPending});
  // The command says only yes or no; the path and the writable flag in the resolution come from
  // the forwarded prompt.
  cases.push_back({"folder granted", folder,
                   interaction("dir-1", Response{Response::Directory{true}}),
                   R"({"granted":true,"path":"/home/me/src","writable":true})", ""});
  // A refusal still names all three keys, but with an empty path and no write access, whatever the
  // prompt asked for.
  cases.push_back({"folder refused", folder,
                   interaction("dir-1", Response{Response::Directory{false}}),
                   R"({"granted":false,"path":"","writable":false})", ""});
  // The answer to a question goes out as bare text, while those for a folder and a plan are JSON
  // objects.
  cases.push_back(
      {"question", question, interaction("q-1", Response{Response::Question{"blue"}}), "blue", ""});
  // The quotes in the feedback show that it is escaped when put into the JSON, rather than pasted
  // in.
  cases.push_back(
      {"plan", plan, interaction("plan-1", Response{Response::Plan{false, "shorter \"please\""}}),
       R"({"approved":false,"feedback":"shorter \"please\"","mode":"interactive"})", ""});
  cases.push_back({"answer of another kind", plan,
                   interaction("plan-1", Response{Response::Question{"yes"}}), "",
                   kInteractionMismatch});
  cases.push_back({"answer to another id", question,
                   interaction("q-2", Response{Response::Question{"yes"}}), "",
                   kInteractionMismatch});
  cases.push_back({"answer to an approval's id", ask_tool,
                   interaction("appr-1", Response{Response::Directory{true}}), "",
                   kInteractionMismatch});
  cases.push_back({"answer, nothing forwarded", std::nullopt,
                   interaction("q-1", Response{Response::Question{"yes"}}), "",
                   kInteractionMismatch});
  for (const auto& c : cases) {
    std::optional<ForwardedPrompt> forwarded;
    // A case with no prompt leaves forwarded empty, which is how "nothing forwarded" reaches
    // forwarded_answer().
    if (c.shown) forwarded = ForwardedPrompt{*c.shown, 900};
    const auto got = forwarded_answer(forwarded, c.command);
    if (c.refusal.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      // c.shown can be dereferenced here because each case without a refusal has a prompt; a new
      // case must keep to that.
      EXPECT_EQ(got->item_id, c.shown->id()) << c.name;
      EXPECT_EQ(got->resolution, c.resolution) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), c.refusal) << c.name;
    }
  }
}

// A record that agrees with the keys of the next test in route, session, conversation and creation
// time, so the task id and the completed flag alone decide whether it is found.
PersistedRemoteTask record_of(std::string task, bool completed = false) {
  PersistedRemoteTask r;
  r.route_id = "route";
  r.task_id = std::move(task);
  r.remote_session_id = "s";
  r.local_session_id = "conv_1";
  r.created_at_ms = 5;
  r.completed = completed;
  return r;
}

// An approval and an interaction are kept in separate fields of one record, each with its own
// expiry, so storing or clearing one leaves the other alone.
TEST(ForwardedPrompt, TheRecordHoldsThePromptUntilItIsAnswered) {
  const ContinuationKeys keys{"route", "s", "t1", "conv_1", 5};
  // The record wanted stands second, so code that simply took the first one would be caught by the
  // check on tasks[0].
  std::vector<PersistedRemoteTask> tasks{record_of("t0"), record_of("t1")};

  const Prompt ask_tool{Prompt::Approval{"appr-1", "shell", "run ls"}};
  ASSERT_TRUE(record_forwarded_prompt(tasks, keys, ask_tool, 900));
  EXPECT_EQ(tasks[1].pending_approval_id, "appr-1");
  EXPECT_EQ(tasks[1].pending_approval_expires_at_ms, 900u);
  EXPECT_FALSE(tasks[1].pending_interaction_id);
  EXPECT_FALSE(tasks[0].pending_approval_id) << "another task's record was changed";

  const Prompt plan{Prompt::Plan{"plan-1", "steps"}};
  ASSERT_TRUE(record_forwarded_prompt(tasks, keys, plan, 1'000));
  EXPECT_EQ(tasks[1].pending_interaction_id, "plan-1");
  EXPECT_EQ(tasks[1].pending_interaction_kind, "plan");
  EXPECT_EQ(tasks[1].pending_interaction_expires_at_ms, 1'000u);

  clear_forwarded_prompt(tasks, keys, ask_tool);
  EXPECT_FALSE(tasks[1].pending_approval_id);
  EXPECT_FALSE(tasks[1].pending_approval_expires_at_ms);
  EXPECT_EQ(tasks[1].pending_interaction_id, "plan-1") << "only the answered kind is cleared";
  clear_forwarded_prompt(tasks, keys, plan);
  EXPECT_FALSE(tasks[1].pending_interaction_id);
  EXPECT_FALSE(tasks[1].pending_interaction_kind);
  EXPECT_FALSE(tasks[1].pending_interaction_expires_at_ms);

  // Without an open record nothing is stored, and clearing changes nothing.
  const ContinuationKeys missing{"route", "s", "t9", "conv_1", 5};
  const auto unavailable = record_forwarded_prompt(tasks, missing, ask_tool, 900);
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error(), "Remote task is unavailable");
  // The keys match this record, but it is completed, and a completed record takes no prompt.
  std::vector<PersistedRemoteTask> ended{record_of("t1", true)};
  ASSERT_FALSE(record_forwarded_prompt(ended, keys, ask_tool, 900));
  EXPECT_FALSE(ended[0].pending_approval_id);
  clear_forwarded_prompt(tasks, missing, plan);
  EXPECT_EQ(tasks.size(), 2u);
}

// Running out is noticed by the spend after the last cycle: with a budget of 2, two calls succeed
// and leave no outcome, and the third returns false and sets the timeout.
TEST(ContinueMonitorState, CyclesRunOutIntoTheTimeout) {
  ContinueMonitorState state("t1", 2);
  EXPECT_TRUE(state.spend_cycle());
  EXPECT_TRUE(state.spend_cycle());
  EXPECT_FALSE(state.outcome());
  EXPECT_FALSE(state.spend_cycle());
  ASSERT_TRUE(state.outcome());
  EXPECT_EQ(*state.outcome(),
            protocol::EventPayload(protocol::TaskFailed{
                "t1", "conversation_monitor_timeout",
                "The desktop conversation is still running; reopen it to refresh progress."}));

  // A lost conversation ends the monitor at once, with all five cycles still unspent, and under
  // another code than the timeout.
  ContinueMonitorState lost("t2", 5);
  lost.conversation_lost();
  EXPECT_EQ(*lost.outcome(), protocol::EventPayload(protocol::TaskFailed{
                                 "t2", "conversation_unavailable",
                                 "The desktop conversation is no longer available."}));
}

// The limit is measured from the first failed read of an unbroken run, not from the monitor's
// start or by the number of failures.
TEST(ContinueMonitorState, UnreadablePagesCostNothingUntilTheyLastTheLimit) {
  using std::chrono::seconds;
  const std::chrono::system_clock::time_point t0{seconds(1'000)};
  const std::chrono::milliseconds limit = seconds(120);
  // With a budget of one cycle, the loop below gets past its first round only if page_unreadable()
  // returns what spend_cycle() took.
  ContinueMonitorState state("t1", 1);
  // Each failed read gives its cycle back.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(state.spend_cycle());
    state.page_unreadable(t0 + seconds(i), limit);
  }
  EXPECT_FALSE(state.outcome());
  // A page read in between starts the count again.
  ASSERT_TRUE(state.spend_cycle());
  state.page_read();
  // The run starts here, at 100 s. At 219 s it has lasted 119 s, under the limit of 120; at 220 s
  // it has lasted exactly 120 s, and reaching the limit is enough. Had the failures before
  // page_read() still counted, 219 s would already be too long.
  state.page_unreadable(t0 + seconds(100), limit);
  state.page_unreadable(t0 + seconds(219), limit);
  EXPECT_FALSE(state.outcome()) << "119 s in a row";
  state.page_unreadable(t0 + seconds(220), limit);
  ASSERT_TRUE(state.outcome());
  EXPECT_EQ(*state.outcome(), protocol::EventPayload(protocol::TaskFailed{
                                  "t1", "conversation_unavailable",
                                  "The desktop conversation is no longer available."}));
}

// A page is compared with the one last given to sent(), so the owner has to report each page it
// sends or the same one would count as news again.
TEST(ContinueMonitorState, APageIsNewsWhenAnyPartDiffers) {
  ContinueMonitorState state("t1", 5);
  const SnapshotPage base{ConversationPage{R"([{"content":"hi","role":"user"}])", true, "3"}, true};
  EXPECT_TRUE(state.is_news(base)) << "the first page is always news";
  state.sent(base);
  EXPECT_FALSE(state.is_news(base));
  // Each copy differs from base in one part only, so a comparison that leaves out a part fails on
  // the copy made for it.
  auto items = base;
  items.page.items_json = R"([{"content":"hi!","role":"user"}])";
  auto active = base;
  active.active = false;
  auto more = base;
  more.page.has_more = false;
  auto cursor = base;
  cursor.page.older_cursor = "4";
  for (const auto& changed : {items, active, more, cursor}) EXPECT_TRUE(state.is_news(changed));
}

// The files go out in the order given, and the turn completes only once the list is known and
// file_sent() has been called for each entry.
TEST(ContinueMonitorState, CompletionFollowsTheLastClosingFile) {
  protocol::ArtifactCreated first;
  first.task_id = "t1";
  first.artifact_id = "a1";
  protocol::ArtifactCreated second = first;
  second.artifact_id = "a2";

  ContinueMonitorState state("t1", 5);
  EXPECT_FALSE(state.files_known());
  // A null next_file() can mean that the files are not known yet or that all have been sent;
  // files_known() tells the two apart.
  EXPECT_EQ(state.next_file(), nullptr);
  state.know_files({first, second});
  ASSERT_TRUE(state.files_known());
  ASSERT_NE(state.next_file(), nullptr);
  EXPECT_EQ(state.next_file()->artifact_id, "a1");
  // Computed once: a later turn's view of the files does not replace the list being sent.
  state.know_files({});
  EXPECT_EQ(state.next_file()->artifact_id, "a1");
  state.file_sent();
  EXPECT_FALSE(state.outcome()) << "completed before every file went out";
  EXPECT_EQ(state.next_file()->artifact_id, "a2");
  state.file_sent();
  EXPECT_EQ(state.next_file(), nullptr);
  EXPECT_EQ(*state.outcome(), protocol::EventPayload(protocol::TaskCompleted{"t1"}));

  // A turn without files completes as soon as that is known, with no call to file_sent().
  ContinueMonitorState empty("t2", 5);
  empty.know_files({});
  EXPECT_EQ(*empty.outcome(), protocol::EventPayload(protocol::TaskCompleted{"t2"}));
}

// An idle page alone is ambiguous: the turn may be finished or may not have begun. It counts as
// the end if an earlier page was active, or if its messages differ from those read before the
// turn.
TEST(ContinueMonitorState, AnIdlePageEndsTheTurnOnlyOnceTheTurnHasShown) {
  const std::string before = R"([{"content":"hi","role":"user"}])";
  const std::string after = R"([{"content":"hi","role":"user"},{"content":"Go on","role":"user"}])";
  struct Page {
    bool active;
    std::string messages;
    // What turn_over() must say for this page, given the pages before it.
    bool over;
  };
  struct Case {
    const char* name;
    std::optional<std::string> messages_before;
    std::vector<Page> pages;
  };
  const std::vector<Case> cases = {
      {"not started yet, then working, then idle",
       before,
       {{false, before, false},
        {false, before, false},
        {true, after, false},
        {false, after, true}}},
      {"seen working, idle with the same messages",
       before,
       {{true, before, false}, {false, before, true}}},
      {"the whole turn between two reads", before, {{false, before, false}, {false, after, true}}},
      {"idle at once with other messages", before, {{false, after, true}}},
      // Without the messages before, only a working conversation shows the turn began.
      {"nothing read before",
       std::nullopt,
       {{false, after, false}, {false, after, false}, {true, after, false}, {false, after, true}}},
  };
  for (const auto& c : cases) {
    // One state serves all pages of a case, since an idle page is judged by what earlier ones
    // showed. In the second case the messages never change, and only the active first page makes
    // the idle one final.
    ContinueMonitorState state("t1", 10, c.messages_before);
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      const auto& page = c.pages[i];
      const SnapshotPage snapshot{ConversationPage{page.messages, false, ""}, page.active};
      EXPECT_EQ(state.turn_over(snapshot), page.over) << c.name << ", page " << i;
    }
  }
}

// drop_expired() returns whether it removed anything, which tells the owner that new publications
// are needed; add_files() then supplies them.
TEST(ContinueMonitorState, ExpiredUnsentFilesMakeWayForTheirNewPublication) {
  const auto file = [](std::string id, std::uint64_t expires_at) {
    protocol::ArtifactCreated f;
    f.task_id = "t1";
    f.artifact_id = std::move(id);
    f.expires_at = expires_at;
    return f;
  };
  ContinueMonitorState state("t1", 5);
  EXPECT_FALSE(state.drop_expired(1'000)) << "nothing is known yet";
  // At time 1'000 "late" goes, because a file is expired from the very moment of its expires_at.
  // "sent" has expired too, but is already out, and "fresh" has until 5'000.
  state.know_files({file("sent", 900), file("late", 1'000), file("fresh", 5'000)});
  state.file_sent();
  // The one already sent stays sent; only the unsent expired one goes.
  EXPECT_TRUE(state.drop_expired(1'000));
  EXPECT_EQ(state.next_file()->artifact_id, "fresh");
  EXPECT_FALSE(state.drop_expired(1'000));
  // New files join behind those still waiting: "fresh" is sent first and "again" after it, and the
  // turn stays open until both are out.
  state.add_files({file("again", 9'000)});
  state.file_sent();
  EXPECT_EQ(state.next_file()->artifact_id, "again");
  EXPECT_FALSE(state.outcome());
  state.file_sent();
  EXPECT_EQ(*state.outcome(), protocol::EventPayload(protocol::TaskCompleted{"t1"}));

  // Every unsent one expired and nothing new came: the turn completes.
  ContinueMonitorState lapsed("t2", 5);
  lapsed.know_files({file("late", 10)});
  EXPECT_TRUE(lapsed.drop_expired(10));
  // An emptied list does not complete the turn by itself, or the files would be lost before they
  // could be published anew. Only add_files(), even with nothing to add, settles it.
  EXPECT_FALSE(lapsed.outcome());
  lapsed.add_files({});
  EXPECT_EQ(*lapsed.outcome(), protocol::EventPayload(protocol::TaskCompleted{"t2"}));
}

// The record can be closed by something other than the monitor. continuation_record_open() detects
// that from the stored tasks, and record_ended() turns it into a failure with its own code.
TEST(ContinueMonitorState, ARecordEndedElsewhereFailsTheContinuation) {
  ContinueMonitorState state("t1", 5);
  state.record_ended();
  EXPECT_EQ(*state.outcome(), protocol::EventPayload(protocol::TaskFailed{
                                  "t1", "conversation_continue_failed",
                                  "The desktop conversation could not be continued."}));

  const ContinuationKeys keys{"route", "session", "t1", "conv_1", 10};
  auto record = [](std::string route, std::string session, std::string task, bool completed) {
    PersistedRemoteTask r;
    r.route_id = std::move(route);
    r.remote_session_id = std::move(session);
    r.task_id = std::move(task);
    r.local_session_id = "conv_1";
    r.completed = completed;
    return r;
  };
  struct Case {
    const char* name;
    std::vector<PersistedRemoteTask> tasks;
    bool open;
  };
  // Route, session and task must all match: each record in "only others'" differs from the keys in
  // exactly one of them. In "among others" a completed record of another task comes first and must
  // not hide the open one.
  const std::vector<Case> cases = {
      {"open", {record("route", "session", "t1", false)}, true},
      {"completed", {record("route", "session", "t1", true)}, false},
      {"gone", {}, false},
      {"only others'",
       {record("other", "session", "t1", false), record("route", "other", "t1", false),
        record("route", "session", "t2", false)},
       false},
      {"among others",
       {record("route", "session", "t2", true), record("route", "session", "t1", false)},
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(continuation_record_open(c.tasks, keys), c.open) << c.name;
}

// The shown prompt is held against the first one the desktop now waits on, by id and by kind. The
// same id under another kind is a different prompt, and so is another approval with a new id.
TEST(ForwardedPrompt, AShownPromptStaysOnlyWhileTheDesktopStillWaitsOnIt) {
  const ForwardedPrompt shown{Prompt{Prompt::Approval{"inbox-1", "shell", "ls"}}, 100};
  struct Case {
    const char* name;
    std::optional<Prompt> first;
    bool pending;
  };
  const std::vector<Case> cases = {
      {"the same prompt", Prompt{Prompt::Approval{"inbox-1", "shell", "ls"}}, true},
      {"answered, nothing left", std::nullopt, false},
      {"answered, another waits", Prompt{Prompt::Approval{"inbox-2", "shell", "rm"}}, false},
      {"the same id as another kind", Prompt{Prompt::Question{"inbox-1", "{}"}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(still_pending(shown, c.first), c.pending) << c.name;
}

}  // namespace
