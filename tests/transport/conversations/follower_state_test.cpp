/*
 * Runs scripted conversations against a FollowerState and checks, step by step, what it asks for
 * next. Each script line moves a simulated clock, reports how the last step went through one of
 * the on_ methods, and compares the returned FollowStep, rendered as text, with the expected
 * words. The state object lives for a whole script, so a line only makes sense after the ones
 * before it, and its report has to fit the step just asked. Small factories build the reports, and
 * shared script pieces are joined to form the Watcher and Monitor tables. No thread, network or
 * real clock takes part.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "local_commands.hpp"
#include "tenvora_remote_transport/conversations/follower_state.hpp"

namespace follower_state_test {
namespace {

using namespace tenvora_remote_transport;
namespace protocol = tenvora_remote::protocol;
using Prompt = DesktopPendingInbox;
using Kind = FollowSettings::Kind;
using tenvora::ErrorKind;

// Base of the simulated clock, in milliseconds. Expected texts show times as offsets from it, so a
// prompt first shown one second in reads "until +601000", which is 1000 plus kExpiry.
constexpr std::uint64_t kStart = 1'700'000'000'000;
constexpr std::uint64_t kExpiry = 600'000;
// Time away that is still outlived. The table looks once at 59,999 ms away, where the watcher goes
// on, and once at exactly 60,000 ms, where it leaves.
constexpr std::uint64_t kAwayLimit = 60'000;
// Counted from the first unreadable page, not from the start. That page comes at +1000 in the
// script, so the watcher still goes on at +120999 and leaves at +121000.
constexpr std::uint64_t kUnreadableLimit = 120'000;

// What the follower asked, as a line of the table.
std::string describe(const FollowStep& step) {
  // The visitor is instantiated once for each alternative of the step. A new alternative needs its
  // own branch here, because without one that instantiation would run off its end without
  // returning a string.
  return std::visit(
      [](const auto& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        // The branches must be if constexpr: the ones that don't match are discarded, so a member
        // such as s.answer or s.prompt need only exist in the alternative that has it.
        if constexpr (std::is_same_v<S, FollowStep::NextCommand>) return "NextCommand";
        if constexpr (std::is_same_v<S, FollowStep::Settle>) return "Settle";
        // A refusal shows its error text, so a script can tell one refusal from another. A
        // successful reply shows only "ok".
        if constexpr (std::is_same_v<S, FollowStep::Reply>)
          return s.answer ? "Reply ok" : "Reply " + s.answer.error();
        // Shows the item and the resolution taken from the phone's command, such as "Resolve
        // appr-1 once" for an approval or "Resolve q-1 blue" for a question.
        if constexpr (std::is_same_v<S, FollowStep::Resolve>)
          return "Resolve " + s.answer.item_id + " " + s.answer.resolution;
        if constexpr (std::is_same_v<S, FollowStep::Pause>) return "Pause";
        if constexpr (std::is_same_v<S, FollowStep::Look>) return "Look";
        if constexpr (std::is_same_v<S, FollowStep::ReadPage>) return "ReadPage";
        if constexpr (std::is_same_v<S, FollowStep::ReadPrompt>) return "ReadPrompt";
        // The offset is an unsigned subtraction, which relies on the expiry not lying before
        // kStart; an earlier one would wrap round to a huge number.
        if constexpr (std::is_same_v<S, FollowStep::StorePrompt>)
          return "StorePrompt " + s.prompt.id() + " until +" +
                 std::to_string(s.expires_at - kStart);
        if constexpr (std::is_same_v<S, FollowStep::ClearPrompt>)
          return "ClearPrompt " + s.prompt.id();
        // The line begins with the event type and gains details for just the four payloads tested
        // below. Others, such as question.requested or task.completed, show the type alone, so the
        // scripts do not check their contents.
        if constexpr (std::is_same_v<S, FollowStep::Send>) {
          std::string line = "Send " + std::string(s.payload.event_type());
          const auto& v = s.payload.value;
          // get_if gives null for any payload but the named one, so at most one of these tests
          // adds its detail.
          if (const auto* a = std::get_if<protocol::ApprovalRequired>(&v))
            line += " " + a->approval_id + " until +" + std::to_string(a->expires_at - kStart);
          if (const auto* f = std::get_if<protocol::TaskFailed>(&v)) line += " " + f->error_code;
          if (const auto* f = std::get_if<protocol::ArtifactCreated>(&v))
            line += " " + f->artifact_id;
          if (const auto* p = std::get_if<protocol::ConversationSnapshot>(&v))
            line += " " + p->messages_json;
          // The mark shows that the step's page flag is set. The scripts expect it on conversation
          // snapshots and not on the list snapshot, so a flag set on the wrong send fails the
          // comparison.
          return s.page ? line + " (page)" : line;
        }
        if constexpr (std::is_same_v<S, FollowStep::Publish>) {
          // Zero means from the beginning, for all files of the conversation, and is caught first
          // because its offset from kStart would be a meaningless large number.
          if (s.start == 0) return "Publish from 0";
          // The times are unsigned, so the smaller is taken from the larger and the sign written
          // by hand. A start of kStart - 5000 reads "Publish from -5000"; one of kStart + 1000
          // reads "Publish from +1000".
          return s.start < kStart ? "Publish from -" + std::to_string(kStart - s.start)
                                  : "Publish from +" + std::to_string(s.start - kStart);
        }
        if constexpr (std::is_same_v<S, FollowStep::EndRecord>) return "EndRecord";
        if constexpr (std::is_same_v<S, FollowStep::ReadList>) return "ReadList";
        if constexpr (std::is_same_v<S, FollowStep::Leave>) return "Leave";
      },
      step.value);
}

using Teller = std::function<FollowStep(FollowerState&, FollowNow)>;

// One line: the clock moves on, the follower is told how its last step went, and asks the next.
struct Exchange {
  // Makes the one call on the state that answers the step asked by the previous line. It is a
  // std::function, so what it captures must be copyable.
  Teller tell;
  std::string asks;
  // Added to the clock before tell is called, so the state already sees the later time while it
  // handles this report.
  std::uint64_t later_ms = 0;
};
using Script = std::vector<Exchange>;

// Takes the left script by value and appends to that copy, so shared pieces can be joined in any
// order and reused. Joined parts run against the same state: the second begins where the first
// left it.
Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Answers steps whose outcome is not reported: Pause, Settle, Reply and EndRecord.
Teller done() {
  return [](FollowerState& s, FollowNow now) { return s.on_done(now); };
}
// Answers steps that can fail, which are Send, Resolve, StorePrompt and ClearPrompt, with success.
// Its counterpart for the same steps is failed().
Teller ok() {
  return [](FollowerState& s, FollowNow now) { return s.on_result(tenvora::Result<void>(), now); };
}
// The default stands for a send that found no room. The text matters where the state passes it on:
// a failed Resolve comes back as a Reply carrying the same words.
Teller failed(ErrorKind kind = ErrorKind::Busy, std::string text = "Remote ACK window is full") {
  return
      [=](FollowerState& s, FollowNow now) { return s.on_result(tenvora::fail(kind, text), now); };
}
// The default view is the ordinary one in these scripts: the phone is there, has room, and nothing
// else owns the conversation. Cases override single fields to depart from it.
Teller look(FollowView view = {}) {
  return [=](FollowerState& s, FollowNow now) { return s.on_look(view, now); };
}
// The messages are a JSON array as text, and the scripts tell a changed page from an unchanged one
// by that text. The active flag marks a turn still working; it can change while the messages stay
// the same.
SnapshotPage page_of(std::string messages, bool active = false) {
  return SnapshotPage{ConversationPage{std::move(messages), false, ""}, active};
}
Teller page(SnapshotPage read) {
  return [=](FollowerState& s, FollowNow now) { return s.on_page(read, now); };
}
// The kind decides what follows. NotFound means the conversation was deleted, which the phone is
// told about; with the default TimedOut the follower keeps trying, and a watcher leaves once its
// limit is reached.
Teller unreadable(ErrorKind kind = ErrorKind::TimedOut) {
  return [=](FollowerState& s, FollowNow now) {
    return s.on_page(tenvora::fail(kind, "local sidecar failed"), now);
  };
}
// Without an argument the inbox was read and held no prompt, which is a successful result with an
// empty optional and not a failure.
Teller prompt(std::optional<Prompt> first = std::nullopt) {
  return [=](FollowerState& s, FollowNow now) {
    return s.on_prompt(tenvora::Result<std::optional<Prompt>>(first), now);
  };
}
// The id is what the expected send line shows. By default the file expires one hour after kStart,
// later than the clock gets in any of these scripts.
protocol::ArtifactCreated file_of(std::string id, std::uint64_t expires_at = kStart + 3'600'000) {
  return protocol::ArtifactCreated{"t", std::move(id), "a.txt", "text/plain",
                                   1,   "x",           "u",     expires_at};
}
Teller files(std::vector<protocol::ArtifactCreated> published = {}) {
  return [=](FollowerState& s, FollowNow now) {
    // The captured list is const inside the lambda, so a new vector is built on each call,
    // converting each entry to a PublishedFile, and that one is moved into the state.
    std::vector<PublishedFile> out(published.begin(), published.end());
    return s.on_files(std::move(out), now);
  };
}
// Takes a function that makes the command instead of the command itself, so it is built only when
// its line is reached.
Teller command(std::function<LocalCommand()> make) {
  // The command stays with the driver while it is answered.
  auto held = std::make_shared<std::optional<LocalCommand>>();
  // Copies of this lambda share the one holder, and the script keeps a copy for the whole run. The
  // pointer given to on_command therefore stays valid through the later Resolve, Settle and Reply
  // lines. Each call of command() has its own holder, so a second command in a script does not
  // overwrite the first.
  return [=](FollowerState& s, FollowNow now) {
    held->emplace(make());
    return s.on_command(&**held, now);
  };
}
// A null pointer says that no command is waiting, and the follower then goes on to its Pause.
Teller no_command() {
  return [](FollowerState& s, FollowNow now) { return s.on_command(nullptr, now); };
}
// An empty list page is enough here, since the expected line for the list snapshot shows only its
// event type.
Teller listed() {
  return [](FollowerState& s, FollowNow now) {
    return s.on_list(ConversationPage{"[]", false, ""}, now);
  };
}

const Prompt kApproval{Prompt::Approval{"appr-1", "shell", "run ls"}};
const Prompt kQuestion{Prompt::Question{"q-1", "{}"}};
// The desktop itself is reconnecting. A watcher bears this up to kAwayLimit, whereas kGone ends it
// at its first look.
const FollowView kAway{.connected = false, .relinking = true};
// Not connected, with no reconnection set. A monitor does not leave on this view: it skips the
// page read, or, with an outcome to deliver, pauses and looks again.
const FollowView kGone{.connected = false};

// From the end of one cycle to the page read of the next, nothing commanded.
Script next_cycle(FollowView view = {}, std::uint64_t later_ms = 1'000) {
  // The delay sits on the line that ends the pause, so the look and the page read already happen
  // at the later time. A script that opens with next_cycle() reads its first page at +1000, and a
  // second default cycle reads at +2000. The view must be one that lets the follower go on to
  // ReadPage.
  return {{no_command(), "Pause"}, {done(), "Look", later_ms}, {look(view), "ReadPage"}};
}
// A page a watcher has not pushed yet, with room for it.
Script pushed(const SnapshotPage& read) {
  // Fits the watcher, which looks again after the push before it turns to prompts. A monitor goes
  // from the successful send straight to ReadPrompt, so its cases write these lines out.
  return {{page(read), "Look"},
          {look(), "Send conversation.snapshot " + read.page.items_json + " (page)"},
          {ok(), "Look"}};
}

struct FollowCase {
  // Becomes the last part of the test's name, so it must be unique within its suite and hold only
  // letters, digits and underscores.
  const char* name;
  Kind kind;
  // The budget of cycles that a monitor may spend. Watcher cases pass 0 and still run through
  // several cycles, so zero does not stop a watcher.
  std::uint32_t cycles;
  Script script;  // from the first step on: NextCommand
};

class FollowerSteps : public ::testing::TestWithParam<FollowCase> {};

TEST_P(FollowerSteps, AskForEachStepInTurn) {
  // The start time lies five seconds before the clock's, which is why a monitor's first
  // publication reads "Publish from -5000". The messages "[\"before\"]" are those from before the
  // turn: an idle page that still shows them does not count as the turn's end.
  FollowerState state(FollowSettings{
      GetParam().kind, "req-1", "conv-1", kStart - 5'000, GetParam().cycles, "[\"before\"]",
      std::chrono::milliseconds(kExpiry), std::chrono::milliseconds(kAwayLimit),
      std::chrono::milliseconds(kUnreadableLimit)});
  // The same moment in two forms, as a millisecond count and as a system clock time. The loop
  // moves both by the same amount so that they never disagree.
  FollowNow now{kStart, std::chrono::system_clock::time_point(std::chrono::milliseconds(kStart))};
  EXPECT_EQ(describe(state.start(now)), "NextCommand");
  for (std::size_t i = 0; i < GetParam().script.size(); ++i) {
    const auto& line = GetParam().script[i];
    now.ms += line.later_ms;
    now.at += std::chrono::milliseconds(line.later_ms);
    ASSERT_EQ(describe(line.tell(state, now)), line.asks) << "line " << i;
  }
}

// Two results here come from sums over earlier lines. In the lapsed prompt case, the prompt is
// shown at +1000 until +601000; the clock then moves on by kExpiry to +601000 and by one cycle to
// +602000, so the new expiry is +1202000. In the case of a turn's files, the first publication
// happens at +1000, the working page comes at +2000 and the idle one at +3000, so the next
// publication starts at +1000 and leaves no gap. A failed file send is kept and tried again in the
// next cycle without another Publish.
INSTANTIATE_TEST_SUITE_P(
    Watcher, FollowerSteps,
    ::testing::Values(
        // The first page goes, and with the first look at the files, every file the
        // conversation has; an unchanged page goes no more, an idle one publishes nothing.
        FollowCase{
            "PushesAPageOnceAndPublishesAllFilesFirst", Kind::Watcher, 0,
            next_cycle() + pushed(page_of("[1]")) +
                Script{{look(), "ReadPrompt"},
                       {prompt(), "Publish from 0"},
                       {files({file_of("f-1"), file_of("f-2")}), "Send artifact.created f-1"},
                       {ok(), "Send artifact.created f-2"},
                       {ok(), "NextCommand"}} +
                next_cycle() +
                Script{{page(page_of("[1]")), "Look"},
                       {look(), "ReadPrompt"},
                       {prompt(), "NextCommand"}}},
        // No room while its last page waits: the newer one waits for the next cycle; a failed
        // push is tried again the same way.
        FollowCase{"APageWaitsForRoomAndAFailedPushGoesAgain", Kind::Watcher, 0,
                   next_cycle() +
                       Script{{page(page_of("[1]")), "Look"},
                              {look({.room = false}), "Look"},
                              {look(), "ReadPrompt"},
                              {prompt(), "Publish from 0"},
                              {files(), "NextCommand"}} +
                       next_cycle() +
                       Script{{page(page_of("[1]")), "Look"},
                              {look(), "Send conversation.snapshot [1] (page)"},
                              {failed(), "NextCommand"}} +
                       next_cycle() + pushed(page_of("[1]"))},
        // A turn seen working, then idle: its files since the last publication, once.
        FollowCase{"ATurnsFilesArePublishedOnceItIsOver", Kind::Watcher, 0,
                   next_cycle() + pushed(page_of("[1]")) +
                       Script{{look(), "ReadPrompt"},
                              {prompt(), "Publish from 0"},
                              {files(), "NextCommand"}} +
                       next_cycle() + pushed(page_of("[1,2]", true)) +
                       Script{{look(), "ReadPrompt"}, {prompt(), "NextCommand"}} + next_cycle() +
                       pushed(page_of("[1,2,3]")) +
                       Script{{look(), "ReadPrompt"},
                              {prompt(), "Publish from +1000"},
                              {files({file_of("f-3")}), "Send artifact.created f-3"},
                              {failed(), "NextCommand"}} +
                       next_cycle() +
                       Script{{page(page_of("[1,2,3]")), "Look"},
                              {look(), "ReadPrompt"},
                              {prompt(), "Send artifact.created f-3"},
                              {ok(), "NextCommand"}}},
        // The prompt is shown once with its expiry; the phone's answer goes to the inbox,
        // its claim taken before the reply.
        FollowCase{"APromptIsShownOnceAndItsAnswerTakenToTheInbox", Kind::Watcher, 0,
                   next_cycle() + pushed(page_of("[1]")) +
                       Script{{look(), "ReadPrompt"},
                              {prompt(kApproval), "Send approval.required appr-1 until +601000"},
                              {ok(), "Publish from 0"},
                              {files(), "NextCommand"}} +
                       next_cycle() +
                       Script{{page(page_of("[1]")), "Look"},
                              {look(), "ReadPrompt"},
                              {prompt(kApproval), "NextCommand"},
                              {command([] { return transport_test::approval("appr-1", "once"); }),
                               "Resolve appr-1 once"},
                              {ok(), "Settle"},
                              {done(), "Reply ok"},
                              {done(), "NextCommand"},
                              {command([] { return transport_test::approval("appr-1", "once"); }),
                               "Settle"},
                              {done(), std::string("Reply ") + kApprovalNotPending},
                              {done(), "NextCommand"},
                              {no_command(), "Pause"}}},
        // A resolution the inbox refused leaves the prompt shown and the answer unclaimed; an
        // interrupt is refused without a claim.
        FollowCase{"AFailedResolutionAndAnInterruptAreRefusedUnclaimed", Kind::Watcher, 0,
                   next_cycle() + pushed(page_of("[1]")) +
                       Script{{look(), "ReadPrompt"},
                              {prompt(kApproval), "Send approval.required appr-1 until +601000"},
                              {ok(), "Publish from 0"},
                              {files(), "NextCommand"},
                              {command([] { return transport_test::approval("appr-1", "deny"); }),
                               "Resolve appr-1 deny"},
                              {failed(ErrorKind::Other, "local inbox resolution failed"),
                               "Reply local inbox resolution failed"},
                              {done(), "NextCommand"},
                              {command([] { return LocalCommand{LocalCommand::Interrupt{}}; }),
                               std::string("Reply ") + kDesktopOwnedStop},
                              {done(), "NextCommand"},
                              {command([] { return transport_test::approval("appr-1", "once"); }),
                               "Resolve appr-1 once"}}},
        // Unanswered past its expiry, the prompt leaves the phone and is shown afresh.
        FollowCase{"ALapsedPromptIsShownAgainWithANewExpiry", Kind::Watcher, 0,
                   next_cycle() + pushed(page_of("[1]")) +
                       Script{{look(), "ReadPrompt"},
                              {prompt(kApproval), "Send approval.required appr-1 until +601000"},
                              {ok(), "Publish from 0"},
                              {files(), "NextCommand", kExpiry}} +
                       next_cycle() +
                       Script{{page(page_of("[1]")), "Look"},
                              {look(), "ReadPrompt"},
                              {prompt(kApproval), "Send approval.required appr-1 until +1202000"},
                              {ok(), "NextCommand"}}},
        // While a phone continuation owns the conversation, nothing is shown or published.
        FollowCase{"AContinuationOwnsPromptsAndFiles", Kind::Watcher, 0,
                   next_cycle() + Script{{page(page_of("[1]")), "Look"},
                                         {look(), "Send conversation.snapshot [1] (page)"},
                                         {ok(), "Look"},
                                         {look({.owned = true}), "NextCommand"}}},
        // Deleted on the desktop: told once, then the watcher ends.
        FollowCase{"ADeletedConversationIsToldAndEndsIt", Kind::Watcher, 0,
                   next_cycle() +
                       Script{{unreadable(ErrorKind::NotFound), "Send conversation.unavailable"},
                              {failed(), "Leave"}}},
        // An agent server that stays unreadable ends it quietly, only after the limit.
        FollowCase{"AnUnreadablePageEndsItAfterTheLimit", Kind::Watcher, 0,
                   next_cycle() + Script{{unreadable(), "NextCommand"}} +
                       next_cycle({}, kUnreadableLimit - 1) +
                       Script{{unreadable(), "NextCommand"}} + next_cycle({}, 1) +
                       Script{{unreadable(), "Leave"}}},
        // The desktop's own reconnection is outlived up to its limit; the phone gone, or a
        // newer open of its session, ends it at once.
        FollowCase{"AwayIsOutlivedUpToItsLimit", Kind::Watcher, 0,
                   Script{{no_command(), "Pause"},
                          {done(), "Look"},
                          {look(kAway), "NextCommand"},
                          {no_command(), "Pause"},
                          {done(), "Look", kAwayLimit - 1},
                          {look(kAway), "NextCommand"},
                          {no_command(), "Pause"},
                          {done(), "Look", 1},
                          {look(kAway), "Leave"}}},
        FollowCase{"ThePhoneGoneEndsIt", Kind::Watcher, 0,
                   Script{{no_command(), "Pause"}, {done(), "Look"}, {look(kGone), "Leave"}}},
        FollowCase{
            "ANewerOpenEndsIt", Kind::Watcher, 0,
            Script{
                {no_command(), "Pause"}, {done(), "Look"}, {look({.current = false}), "Leave"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike a watcher, a monitor stores each prompt before sending it and goes from an unchanged page
// directly to ReadPrompt. An expiry is reckoned anew at each attempt: a store refused at +1000
// asked for +601000, and the retry at +2000 asks for +602000. A failed ClearPrompt does not spoil
// the reply, since the inbox already took the answer. With a budget of one cycle, a look that
// finds the phone gone and an unreadable page still leave room for a full read; the look after
// that read begins the timeout outcome.
INSTANTIATE_TEST_SUITE_P(
    Monitor, FollowerSteps,
    ::testing::Values(
        // The prompt is on the record before the phone sees it; the inbox's taking of the
        // answer clears it from the record before the reply.
        FollowCase{
            "APromptIsStoredBeforeItIsShownAndClearedOnceAnswered", Kind::Monitor, 10,
            next_cycle() + Script{{page(page_of("[\"before\"]", true)), "Look"},
                                  {look(), "Send conversation.snapshot [\"before\"] (page)"},
                                  {ok(), "ReadPrompt"},
                                  {prompt(kQuestion), "StorePrompt q-1 until +601000"},
                                  {ok(), "Send question.requested"},
                                  {ok(), "NextCommand"},
                                  {command([] {
                                     // The id must match the prompt shown before, and the answer's
                                     // text becomes the resolution, which gives the expected
                                     // "Resolve q-1 blue".
                                     return transport_test::interaction(
                                         "q-1", LocalInteractionResponse{
                                                    LocalInteractionResponse::Question{"blue"}});
                                   }),
                                   "Resolve q-1 blue"},
                                  {ok(), "Settle"},
                                  {done(), "ClearPrompt q-1"},
                                  {failed(), "Reply ok"},
                                  {done(), "NextCommand"},
                                  {command([] { return LocalCommand{LocalCommand::Interrupt{}}; }),
                                   std::string("Reply ") + kContinuationInterruptRefused}}},
        // A prompt the record refuses is not shown; one answered at the desktop leaves the
        // record before the next is stored.
        FollowCase{"APromptGoneFromTheInboxLeavesTheRecord", Kind::Monitor, 10,
                   next_cycle() +
                       Script{{page(page_of("[\"before\"]", true)), "Look"},
                              {look(), "Send conversation.snapshot [\"before\"] (page)"},
                              {ok(), "ReadPrompt"},
                              {prompt(kApproval), "StorePrompt appr-1 until +601000"},
                              {failed(), "NextCommand"}} +
                       next_cycle() +
                       Script{{page(page_of("[\"before\"]", true)), "ReadPrompt"},
                              {prompt(kApproval), "StorePrompt appr-1 until +602000"},
                              {ok(), "Send approval.required appr-1 until +602000"},
                              {ok(), "NextCommand"}} +
                       next_cycle() +
                       Script{{page(page_of("[\"before\"]", true)), "ReadPrompt"},
                              {prompt(kQuestion), "ClearPrompt appr-1"},
                              {ok(), "StorePrompt q-1 until +603000"},
                              {ok(), "Send question.requested"},
                              {ok(), "NextCommand"}}},
        // The turn over: its files, its completion once the phone is there, the record's end
        // and a fresh list page.
        FollowCase{"ATurnEndsWithFilesOutcomeRecordAndList", Kind::Monitor, 10,
                   next_cycle() +
                       Script{{page(page_of("[\"before\"]", true)), "Look"},
                              {look(), "Send conversation.snapshot [\"before\"] (page)"},
                              {ok(), "ReadPrompt"},
                              {prompt(), "NextCommand"}} +
                       next_cycle() +
                       Script{{page(page_of("[\"before\",\"after\"]")), "Look"},
                              {look(), "Send conversation.snapshot [\"before\",\"after\"] (page)"},
                              {ok(), "ReadPrompt"},
                              {prompt(), "Publish from -5000"},
                              {files({file_of("f-1")}), "Send artifact.created f-1"},
                              {ok(), "Look"},
                              {look(kGone), "Pause"},
                              {done(), "Look"},
                              {look(), "Send task.completed"},
                              {failed(), "Pause"},
                              {done(), "Look"},
                              {look(), "Send task.completed"},
                              {ok(), "Look"},
                              {look(), "EndRecord"},
                              {done(), "ReadList"},
                              {listed(), "Send conversation.list.snapshot"},
                              {ok(), "Leave"}}},
        // The idle page before the agent server started the turn is not its end; its last page
        // goes before the end.
        FollowCase{"AnIdlePageWithTheOldMessagesIsNoEnd", Kind::Monitor, 10,
                   next_cycle() +
                       Script{{page(page_of("[\"before\"]")), "Look"},
                              {look({.room = false}), "ReadPrompt"},
                              {prompt(), "NextCommand"}} +
                       next_cycle() +
                       Script{{page(page_of("[\"before\"]")), "Look"},
                              {look(), "Send conversation.snapshot [\"before\"] (page)"},
                              {ok(), "ReadPrompt"},
                              {prompt(), "NextCommand"}}},
        // The phone away spends no cycle; the last cycle spent, the phone is told to reopen.
        FollowCase{"CyclesAreSpentOnlyWithThePhoneThere", Kind::Monitor, 1,
                   Script{{no_command(), "Pause"}, {done(), "Look"}, {look(kGone), "NextCommand"}} +
                       next_cycle() + Script{{unreadable(), "NextCommand"}} + next_cycle() +
                       Script{{page(page_of("[\"before\"]", true)), "Look"},
                              {look(), "Send conversation.snapshot [\"before\"] (page)"},
                              {ok(), "ReadPrompt"},
                              {prompt(), "NextCommand"},
                              {no_command(), "Pause"},
                              {done(), "Look"},
                              {look(), "Look"},
                              {look(), "Send task.failed conversation_monitor_timeout"}}},
        // A record ended elsewhere fails the continuation, and nothing more is saved.
        FollowCase{
            "ARecordEndedElsewhereFailsIt", Kind::Monitor, 10,
            Script{{no_command(), "Pause"},
                   {done(), "Look"},
                   {look({.record_open = false}), "Look"},
                   {look({.record_open = false}), "Send task.failed conversation_continue_failed"},
                   {ok(), "Look"},
                   {look({.record_open = false}), "Leave"}}},
        // Deleted on the desktop, or the route gone while the outcome waits.
        FollowCase{"ADeletedConversationIsUnavailable", Kind::Monitor, 10,
                   next_cycle() + Script{{unreadable(ErrorKind::NotFound), "Look"},
                                         {look({.device = false}), "Leave"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace follower_state_test
