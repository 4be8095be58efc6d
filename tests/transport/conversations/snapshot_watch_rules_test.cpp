/*
 * Checks the rules that decide what a conversation watcher tells the phone and what it accepts
 * back, then the registry that says which watcher is current. Nothing here opens a socket or
 * waits: times are plain numbers passed in, so each limit can be tested on both sides. Four
 * builders make one prompt of each kind, and shown() wraps one as forwarded to the phone with
 * expiry 5,000. Most tests walk a table of cases, while the turn publishing and registry tests
 * depend on the order of their calls, because those objects carry state from one call to the next.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tenvora_remote_transport/conversations/conversation_watchers.hpp"
#include "tenvora_remote_transport/conversations/snapshot_watch_rules.hpp"
#include "tenvora_remote_transport/router/conversation_events.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"
#include "tenvora_remote_transport/sidecar/desktop_inbox.hpp"

namespace {

using namespace tenvora_remote_transport;
namespace protocol = tenvora_remote::protocol;
using Prompt = DesktopPendingInbox;
using Response = LocalInteractionResponse;

// Each of the four prompt kinds has its own inbox id, so a case can get the kind wrong while the
// id is right, or the reverse.
Prompt approval() {
  return Prompt{Prompt::Approval{"inbox_a", "send_message", "Post it"}};
}
// The path and the final flag matter beyond display: a granted answer takes its "path" and
// "writable" from here, not from the phone's response.
Prompt directory() {
  return Prompt{Prompt::Directory{"inbox_d", "Need logs", "/var/log", true}};
}
Prompt question() {
  return Prompt{Prompt::Question{"inbox_q", R"({"text":"Which?"})"}};
}
Prompt plan() {
  return Prompt{Prompt::Plan{"inbox_p", "1. Read\n2. Write"}};
}

// Returns an optional because the answer functions take one, where nullopt stands for no prompt
// being forwarded. The lapse test depends on the expiry of 5,000 set here.
std::optional<ForwardedPrompt> shown(Prompt prompt) {
  return ForwardedPrompt{std::move(prompt), 5'000};
}

// The phone's time runs out at the expiry itself; nothing is answered on the desktop for it.
TEST(SnapshotWatchRules, APromptLapsesForThePhoneAtItsExpiry) {
  // The expiry is the first lapsed moment: 4,999 is still open and 5,000 is not, so the comparison
  // has to be "at or after".
  const std::vector<std::pair<std::uint64_t, bool>> cases = {
      {0, false}, {4'999, false}, {5'000, true}, {90'000, true}};
  for (const auto& prompt : {approval(), directory(), question(), plan()}) {
    for (const auto& [now, lapsed] : cases)
      EXPECT_EQ(prompt_lapsed(*shown(prompt), now), lapsed) << prompt.id() << " at " << now;
  }
}

TEST(SnapshotWatchRules, AnApprovalMustMatchTheApprovalShown) {
  struct Case {
    std::optional<ForwardedPrompt> forwarded;
    std::string approval_id;
    std::string decision;
    std::optional<std::string> resolution;  // none: refused
  };
  // Only "once" and "deny" pass through as they are. "always" is turned into "deny" rather than
  // refused, so the phone cannot obtain a lasting permission. The question row uses the question's
  // own id, which leaves the wrong kind as its sole reason for refusal.
  const std::vector<Case> cases = {
      {shown(approval()), "inbox_a", "once", "once"},
      {shown(approval()), "inbox_a", "deny", "deny"},
      {shown(approval()), "inbox_a", "always", "deny"},
      {shown(approval()), "inbox_other", "once", std::nullopt},
      {shown(question()), "inbox_q", "once", std::nullopt},
      {std::nullopt, "inbox_a", "once", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto answer = approval_answer(c.forwarded, c.approval_id, c.decision);
    if (!c.resolution) {
      // A wrong id, a wrong kind and a missing prompt share one error text, so the phone cannot
      // tell them apart.
      ASSERT_FALSE(answer) << c.approval_id << " " << c.decision;
      EXPECT_EQ(answer.error(), "Remote approval is no longer pending");
      continue;
    }
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, (InboxAnswer{"inbox_a", *c.resolution}));
  }
}

TEST(SnapshotWatchRules, AnInteractionMustMatchThePromptsKindAndId) {
  struct Case {
    std::optional<ForwardedPrompt> forwarded;
    std::string request_id;
    Response response;
    std::optional<std::string> resolution;  // none: refused
  };
  // The resolution's form follows the prompt's kind: JSON for a directory or a plan, the bare text
  // for a question. A plan also gains "mode":"interactive", which the response does not carry, and
  // quotes in its feedback are escaped. The refused rows cover a wrong kind, a wrong id, an
  // approval answered as an interaction, and no prompt at all.
  const std::vector<Case> cases = {
      {shown(directory()), "inbox_d", Response{Response::Directory{true}},
       R"({"granted":true,"path":"/var/log","writable":true})"},
      // A refusal grants nothing, whatever the prompt asked for.
      {shown(directory()), "inbox_d", Response{Response::Directory{false}},
       R"({"granted":false,"path":"","writable":false})"},
      {shown(question()), "inbox_q", Response{Response::Question{"The second"}}, "The second"},
      {shown(plan()), "inbox_p", Response{Response::Plan{true, "Go \"now\""}},
       R"({"approved":true,"feedback":"Go \"now\"","mode":"interactive"})"},
      {shown(plan()), "inbox_p", Response{Response::Question{"yes"}}, std::nullopt},
      {shown(question()), "inbox_other", Response{Response::Question{"yes"}}, std::nullopt},
      {shown(approval()), "inbox_a", Response{Response::Directory{true}}, std::nullopt},
      {std::nullopt, "inbox_q", Response{Response::Question{"yes"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto answer = interaction_answer(c.forwarded, c.request_id, c.response);
    if (!c.resolution) {
      ASSERT_FALSE(answer) << c.request_id;
      EXPECT_EQ(answer.error(), "Remote interaction does not match the desktop prompt");
      continue;
    }
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, (InboxAnswer{c.request_id, *c.resolution}));
  }
}

// The phone may write more than an inbox item takes; only what the phone wrote is judged.
TEST(SnapshotWatchRules, AnAnswerFitsTheInboxUpToItsLimit) {
  // Exactly at the limit, so adding one "x" below gives the smallest answer that is too long.
  const std::string longest(kInboxResolutionMaxBytes, 'x');
  // The zero byte needs the explicit length 3, since a plain literal would end at "a" and be
  // accepted. For the refused plan, the feedback is the limit less 20 bytes, but the JSON around
  // it adds 53, which puts the resolution 33 bytes over.
  const std::vector<std::pair<Response, bool>> cases = {
      {Response{Response::Question{longest}}, true},
      {Response{Response::Question{longest + "x"}}, false},
      {Response{Response::Question{std::string("a\0b", 3)}}, false},
      {Response{Response::Question{""}}, true},
      {Response{Response::Plan{true, "Shorter"}}, true},
      // Within the limit itself, but not once written into the plan's resolution.
      {Response{Response::Plan{false, longest.substr(20)}}, false},
      {Response{Response::Directory{true}}, true},
  };
  for (const auto& [response, takes] : cases) {
    EXPECT_EQ(inbox_takes(response), takes) << testing::PrintToString(response.value.index());
    // The same as the inbox answer the watcher would send, where one is built.
    if (response.value.index() == 0) continue;
    // Relies on the order of the response's alternatives: 0 is a directory, skipped above because
    // its resolution needs the prompt's path, 1 is a question and the rest is a plan. Reordering
    // them would pair a response with the wrong prompt, and interaction_answer would refuse it.
    const Prompt prompt = response.value.index() == 1 ? question() : plan();
    auto answer = interaction_answer(shown(prompt), prompt.id(), response);
    ASSERT_TRUE(answer);
    // The early check on the response and the check on the finished resolution must agree;
    // otherwise an answer accepted from the phone could fail later when it is written to the
    // inbox.
    EXPECT_EQ(inbox_takes_resolution(answer->resolution), takes);
  }
}

TEST(SnapshotWatchRules, PromptsReachThePhoneUnderTheWatchersRequest) {
  // Each event carries two ids: "open-1" from the watcher's request and the prompt's own inbox id,
  // which the phone's answer must name. The 9 passed in comes out as the last field, and the
  // question's JSON text is forwarded unparsed.
  const std::vector<std::pair<Prompt, protocol::EventPayload>> cases = {
      {approval(), protocol::ApprovalRequired{"open-1", "inbox_a", "send_message", "Post it", 9}},
      {directory(),
       protocol::DirectoryRequested{"open-1", "inbox_d", "Need logs", "/var/log", true, 9}},
      {question(), protocol::QuestionRequested{"open-1", "inbox_q", R"({"text":"Which?"})", 9}},
      {plan(), protocol::PlanProposed{"open-1", "inbox_p", "1. Read\n2. Write", 9}},
  };
  for (const auto& [prompt, expected] : cases) {
    EXPECT_EQ(prompt_event("open-1", prompt, 9), expected) << prompt.id();
  }
}

TEST(SnapshotWatchRules, APageIsPushedFirstAndThenOnlyWhenItChanged) {
  const SnapshotPage page{{R"([{"content":"hi","role":"user"}])", false, ""}, false};
  // Changes a fresh copy, so each check below differs from the base page in one field only.
  auto with = [&](auto change) {
    SnapshotPage p = page;
    change(p);
    return p;
  };
  EXPECT_TRUE(page_differs(std::nullopt, page));
  EXPECT_FALSE(page_differs(page, page));
  EXPECT_TRUE(page_differs(page, with([](auto& p) { p.active = true; })));
  EXPECT_TRUE(page_differs(page, with([](auto& p) { p.page.has_more = true; })));
  EXPECT_TRUE(page_differs(page, with([](auto& p) { p.page.older_cursor = "3"; })));
  // One added space counts as a change: the items are compared as text, not as parsed JSON.
  EXPECT_TRUE(page_differs(page, with([](auto& p) { p.page.items_json += " "; })));
}

// Each row is one cycle: whether the conversation is active, whether it is owned by a phone
// continuation, whether its messages changed since the cycle before, and the starts published
// then. A turn's files are those since the previous publication.
TEST(SnapshotWatchRules, FilesArePublishedOnceAndThenAtTheEndOfEachTurn) {
  struct Cycle {
    std::uint64_t now;
    bool active;
    bool owned;
    bool changed;
    // The times from which files are to be published, as returned by cycle(). Empty means publish
    // nothing in this cycle, while 0 means everything from the beginning.
    std::vector<std::uint64_t> starts;
  };
  struct Case {
    const char* name;
    std::vector<Cycle> cycles;
  };
  // A start is the time of the previous publication, not of the turn's beginning: in the second
  // case the turn is first seen at 200, yet its files are published at 400 from 100. Ownership
  // moves that start only once something has been published. In the sixth case the first free
  // cycle still gives 0, whereas in the last one ownership at 300 makes the change at 500 publish
  // from 300 and cancels the turn seen at 200.
  const std::vector<Case> cases = {
      {"idle conversation: everything once, then nothing",
       {{100, false, false, false, {0}}, {200, false, false, false, {}}}},
      {"a turn seen working: its files once it is idle",
       {{100, false, false, false, {0}},
        {200, true, false, true, {}},
        {300, true, false, true, {}},
        {400, false, false, true, {100}},
        {500, false, false, false, {}}}},
      {"a turn shorter than one cycle: seen only by its messages",
       {{100, false, false, false, {0}},
        {200, false, false, true, {100}},
        {300, false, false, false, {}},
        {400, false, false, true, {200}}}},
      {"a turn seen working whose messages did not change",
       {{100, false, false, false, {0}},
        {200, true, false, false, {}},
        {300, false, false, false, {100}},
        {400, false, false, false, {}}}},
      {"opened while working: the turn's files from the first publication",
       {{100, true, false, false, {0}},
        {200, true, false, true, {}},
        {300, false, false, false, {100}}}},
      {"owned by a continuation: nothing, and no turn left to publish after it",
       {{100, true, true, false, {}},
        {200, false, true, true, {}},
        {300, false, false, false, {0}},
        {400, true, false, false, {}},
        {500, false, false, true, {300}}}},
      {"a continuation taking over mid-turn: its files are its own",
       {{100, false, false, false, {0}},
        {200, true, false, true, {}},
        {300, true, true, true, {}},
        {400, false, false, false, {}},
        {500, false, false, true, {300}}}},
  };
  for (const auto& c : cases) {
    // One object lives through all cycles of a case, since each result depends on the cycles
    // before it; a new case needs a new one.
    TurnPublishing turns;
    for (const auto& cycle : c.cycles) {
      if (cycle.owned) {
        // An owned cycle is reported through owned() in place of cycle(), so it yields no starts
        // but still records the time.
        turns.owned(cycle.now);
        continue;
      }
      EXPECT_EQ(turns.cycle(cycle.active, cycle.changed, cycle.now), cycle.starts)
          << c.name << " at " << cycle.now;
    }
  }
}

// Only a conversation the agent server no longer lists is told to the phone as deleted; a failing
// agent server or a bad cursor leaves the phone's copy in place.
TEST(ConversationOpenAnswer, TheTombstoneIsSetOnlyForAConversationThatIsGone) {
  const protocol::ConversationOpen open{"open-1", "conv_a", "12"};
  const std::vector<std::pair<tenvora::Error, bool>> cases = {
      {conversation_unavailable(), true},
      {tenvora::fail("Local runtime is unavailable"), false},
      {tenvora::fail("Local runtime request timed out"), false},
      {tenvora::fail(kInvalidConversationCursor), false},
      {tenvora::fail("invalid local conversation list"), false},
      {tenvora::fail(kSnapshotTooLarge), false},
  };
  // Every error gives the same code, "conversation_not_found", so the final flag alone tells the
  // phone whether to treat the conversation as deleted.
  for (const auto& [error, gone] : cases) {
    EXPECT_EQ(conversation_open_answer(open, error, 7),
              protocol::EventPayload(protocol::ConversationUnavailable{
                  "open-1", "conv_a", "conversation_not_found", gone}))
        << error.message;
  }
  // The snapshot joins three sources: the request's ids and its cursor "12", the 7 passed in, and
  // the page with its own older cursor "3". The two cursors must not be swapped: "12" is the one
  // asked for and "3" leads to the next older page.
  const SnapshotPage page{{R"([{"content":"hi","role":"user"}])", true, "3"}, true};
  EXPECT_EQ(
      conversation_open_answer(open, page, 7),
      protocol::EventPayload(protocol::ConversationSnapshot{
          "open-1", "conv_a", 7, true, R"([{"content":"hi","role":"user"}])", true, "3", "12"}));
}

// One session follows one conversation: a newer open request retires the older watcher, which
// then cannot remove the newer entry; other sessions and routes are apart.
TEST(ConversationWatchers, TheNewestOpenRequestOfASessionIsTheCurrentOne) {
  ConversationWatchers watchers;
  // The other two keys each share one half with this one, so a registry that compared only the
  // route or only the session would fail below.
  const ConversationWatchers::Key phone{"route-1", "session-1"};
  const ConversationWatchers::Key other_session{"route-1", "session-2"};
  const ConversationWatchers::Key other_route{"route-2", "session-1"};

  const auto a = watchers.record(phone, "conv_a", "open-1");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->conversation_id, "conv_a");
  EXPECT_EQ(a->request_id, "open-1");
  const auto elsewhere = watchers.record(other_session, "conv_b", "open-2");
  const auto far = watchers.record(other_route, "conv_b", "open-2");
  ASSERT_TRUE(elsewhere && far);
  EXPECT_TRUE(watchers.current(phone, *a));
  EXPECT_FALSE(watchers.current(other_session, *a));

  const auto b = watchers.record(phone, "conv_b", "open-2");
  ASSERT_TRUE(b);
  EXPECT_FALSE(watchers.current(phone, *a));
  // forget() is given the watch as well as the key, so a late ending of "a" leaves the entry now
  // held by "b" untouched.
  watchers.forget(phone, *a);  // the retired watcher ending
  EXPECT_TRUE(watchers.current(phone, *b));

  // The same first page asked again under the same request id is a new watcher too: the older
  // one must not go on pushing beside it.
  const auto b_again = watchers.record(phone, "conv_b", "open-2");
  // Conversation and request id are equal here, so a watch must carry something more that tells
  // two recordings apart.
  ASSERT_TRUE(b_again);
  EXPECT_FALSE(watchers.current(phone, *b));
  EXPECT_TRUE(watchers.current(phone, *b_again));
  watchers.forget(phone, *b_again);
  EXPECT_FALSE(watchers.current(phone, *b_again));
  EXPECT_TRUE(watchers.current(other_session, *elsewhere));
  EXPECT_TRUE(watchers.current(other_route, *far));
}

TEST(ConversationWatchers, ABrokenLockStartsAndKeepsNoWatcher) {
  ConversationWatchers watchers;
  const ConversationWatchers::Key phone{"route-1", "session-1"};
  const auto a = watchers.record(phone, "conv_a", "open-1");
  ASSERT_TRUE(a);
  // The watcher recorded before the lock broke is no longer current either, so it stops rather
  // than running on without a registry to retire it. Recording returns nothing and forget() must
  // still return normally.
  watchers.break_lock();
  EXPECT_FALSE(watchers.current(phone, *a));
  EXPECT_FALSE(watchers.record(phone, "conv_a", "open-1"));
  watchers.forget(phone, *a);
  EXPECT_FALSE(watchers.current(phone, *a));
}

}  // namespace
