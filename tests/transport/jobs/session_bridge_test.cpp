/*
 * Runs one agent turn at a time against an in-memory agent server and checks three outcomes: the
 * events that reach the phone, the saved task record, and the text written back to the server. A
 * turn starts with the server's ready message, which the bridge answers with the user's prompt.
 * After that, server messages become phone events, while commands carry the phone's answers and
 * interrupts the other way. Most waits run on a clock the tests advance by hand, so a limit passes
 * only when a test says so. Options, offers and the server must be in place before the call
 * starts.
 */
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "bridge_fixture.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/protocol/relay_origin.hpp"
#include "tenvora_remote_transport/link/own_frames.hpp"

namespace bridge_test {
namespace {

namespace protocol = tenvora_remote::protocol;
using fw::net::WsEvent;
using fw::net::WsEventKind;
using R = LocalInteractionResponse;

// Builds a server message by joining strings, so `data` must already be valid JSON and `type` must
// need no escaping. Empty `data` leaves the key out: `message("ready")` gives `{"type":"ready"}`.
std::string message(std::string_view type, std::string_view data = {}) {
  std::string out = R"({"type":")" + std::string(type) + "\"";
  if (!data.empty()) out += R"(,"data":)" + std::string(data);
  return out + "}";
}

// Takes plain text, unlike `message`: it is quoted and escaped here before it goes in as raw JSON.
std::string delta(std::string_view text) {
  std::string quoted;
  protocol::append_json_string(quoted, text);
  return message("assistant_delta", R"({"text":)" + quoted + "}");
}

// Picks the events whose payload holds a `T` and copies them out in their original order. Other
// kinds are skipped without a trace, so an index into the result is valid only once its size, or
// the list of event types, is known.
template <typename T>
std::vector<T> payloads(const std::vector<protocol::RemoteEvent>& events) {
  std::vector<T> out;
  for (const auto& e : events)
    if (const auto* p = std::get_if<T>(&e.payload.value)) out.push_back(*p);
  return out;
}

// An offer in which only the id and the expiry vary. `expires_at` is in milliseconds on the same
// scale as `now_ms()`.
protocol::ArtifactCreated artifact(std::string id, std::uint64_t expires_at) {
  return protocol::ArtifactCreated{"task-1",
                                   std::move(id),
                                   "report.md",
                                   "text/markdown",
                                   12,
                                   "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                                   tenvora_remote::protocol::relay_https_origin() + "/v1/artifacts",
                                   expires_at};
}

class SessionBridge : public BridgeFixture {
 protected:
  // Opens the turn up to the prompt written to the server.
  void open_turn() {
    // The order matters: the bridge writes the prompt only in answer to the ready message. A
    // failed ASSERT here leaves this helper, not the test that called it.
    start();
    sidecar->say(message("ready"));
    ASSERT_TRUE(sidecar->wait_written(1));
    EXPECT_EQ(sidecar->written()[0], R"({"text":"hello","type":"user_message"})");
  }
};

TEST_F(SessionBridge, AScriptedTurnReachesThePhoneInOrder) {
  // The fresh offer has an hour left (3'600'000 ms). The other expires at the very moment it is
  // made, so it has no time left when the turn gets to it.
  artifacts = {artifact("artifact_fresh", now_ms() + 3'600'000),
               // Its offer ran out while the turn ended: left out, the turn still completes.
               artifact("artifact_stale", now_ms())};
  open_turn();
  std::string long_text;
  // The letters cycle through the alphabet, so a lost, repeated or swapped piece would show when
  // the deltas are joined again.
  for (int i = 0; i < 20'000; ++i) long_text += static_cast<char>('a' + i % 26);
  sidecar->say(delta("Hello "));
  sidecar->say(delta(long_text));
  sidecar->say(message("assistant_message", R"({"text":"Hello and more"})"));
  sidecar->say(message("tool_proposed", R"({"name":"read_file","arguments":{"path":"a"}})"));
  sidecar->say(message("tool_started", R"({"name":"read_file"})"));
  sidecar->say(message("tool_finished", R"({"name":"read_file","status":"ok"})"));
  sidecar->say(message("turn_end", R"({"status":"completed"})"));
  sidecar->say(message("turn_done"));

  // Two layers: an empty `ended` means the call has not returned, while `ended->ok()` tells how
  // the finished call went.
  const auto ended = result();
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ended->ok()) << ended->error();
  const auto events = this->events(7);
  std::vector<std::string> types;
  for (const auto& e : events) types.emplace_back(e.payload.event_type());
  // Eight server messages make seven events. The proposal has none of its own, and turn_end and
  // turn_done together yield a single task.completed, which comes after the artifact so that the
  // phone learns of the file before the task closes.
  EXPECT_EQ(types, (std::vector<std::string>{"message.delta", "message.delta", "message.completed",
                                             "tool.started", "tool.completed", "artifact.created",
                                             "task.completed"}));
  const auto deltas = payloads<protocol::MessageDelta>(events);
  ASSERT_EQ(deltas.size(), 2u);
  // The 20'006 characters are compared joined, because where the text is split between the two
  // events is not part of the promise.
  EXPECT_EQ(deltas[0].delta + deltas[1].delta, "Hello " + long_text);
  EXPECT_EQ(deltas[0].stream_id, payloads<protocol::MessageCompleted>(events)[0].stream_id);
  const auto started = payloads<protocol::ToolStarted>(events);
  // The started message carries only a name, so these arguments can only have come from the
  // earlier proposal.
  EXPECT_EQ(started[0].input_json, R"({"path":"a"})");
  // The shared call id is what lets the phone pair a result with its start.
  EXPECT_EQ(payloads<protocol::ToolCompleted>(events)[0].call_id, started[0].call_id);
  EXPECT_EQ(payloads<protocol::ArtifactCreated>(events)[0].artifact_id, "artifact_fresh");
  for (const auto& e : events) EXPECT_EQ(e.session_id, "phone-session");
  EXPECT_EQ(publish_calls.load(), 1);
  // The one write is the prompt: a turn that raises no question sends nothing else to the server.
  EXPECT_EQ(sidecar->written().size(), 1u);
}

// What the agent server has already sent is sealed several events to a save, each its own frame
// in order, and the turn never has more frames waiting than its share of the window.
TEST_F(SessionBridge, AReadyBurstIsSealedSeveralEventsToASaveInOrderWithinItsShare) {
  open_turn();
  constexpr int kTools = 12;
  for (int i = 1; i <= kTools; ++i) {
    const std::string name = "\"tool_" + std::to_string(i) + "\"";
    sidecar->say(message("tool_started", R"({"name":)" + name + "}"));
    sidecar->say(message("tool_finished", R"({"name":)" + name + R"(,"status":"ok"})"));
  }
  // No turn_end is sent here, and the turn still completes on turn_done alone.
  sidecar->say(message("turn_done"));

  const auto ended = result();
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ended->ok()) << ended->error();
  // Twelve tools give 24 events, and the completed task makes 25.
  const auto events = this->events(2 * kTools + 1);
  std::vector<std::string> expected;
  for (int i = 1; i <= kTools; ++i) {
    expected.push_back("tool.started call_" + std::to_string(i));
    expected.push_back("tool.completed call_" + std::to_string(i));
  }
  // The trailing space is deliberate: each seen entry is type, space, call id, and this event has
  // no call id.
  expected.push_back("task.completed ");
  std::vector<std::string> seen;
  for (const auto& e : events) {
    std::string call;
    if (const auto* s = std::get_if<protocol::ToolStarted>(&e.payload.value)) call = s->call_id;
    if (const auto* c = std::get_if<protocol::ToolCompleted>(&e.payload.value)) call = c->call_id;
    seen.push_back(std::string(e.payload.event_type()) + " " + call);
  }
  EXPECT_EQ(seen, expected);

  // Each save's frames: consecutive, within the turn's share; count the sequences each added (a
  // save that also carries the relay's release of them may show none).
  std::uint64_t newest = 0;
  // The most new frames found in one save. Frames stay pending over several saves, so a save's
  // size alone would not show that events were sealed together.
  std::size_t largest_batch = 0;
  for (const auto& pending : saved_pending()) {
    EXPECT_LE(pending.size(), kStreamFramesInWindow);
    for (std::size_t i = 1; i < pending.size(); ++i) EXPECT_EQ(pending[i], pending[i - 1] + 1);
    std::size_t added = 0;
    for (const auto sequence : pending) {
      // Frames up to `newest` were counted with an earlier save. If the saves held 1 2, then 1 2 3
      // 4, then 4 5, they would add 2, 2 and 1, and the largest batch would be 2.
      if (sequence <= newest) continue;
      ++added;
      newest = sequence;
    }
    largest_batch = std::max(largest_batch, added);
  }
  // Only a lower bound, as the size of a batch depends on how many messages were ready when it was
  // gathered. A largest batch of one would mean that each event had its own save.
  EXPECT_GE(largest_batch, 2u);
}

TEST_F(SessionBridge, SmallDeltasGoOutOnTheTickOnceTheyReachFiveHundredTwelveBytes) {
  open_turn();
  sidecar->say(delta(std::string(300, 'a')));
  sidecar->say(delta(std::string(300, 'b')));
  // Each server message is handled before the next wait; then only the clock moves things.
  EXPECT_TRUE(events().empty());
  // The 600 bytes held are already past 512, yet nothing leaves after 250 ms: reaching the size is
  // not enough without the tick.
  advance(std::chrono::milliseconds(250));
  EXPECT_TRUE(events().empty());
  // This brings the total to 750 ms, by which time the tick has come and both pieces go out as one
  // event.
  advance(std::chrono::milliseconds(500));
  const auto deltas = payloads<protocol::MessageDelta>(events(1));
  ASSERT_EQ(deltas.size(), 1u);
  EXPECT_EQ(deltas[0].delta, std::string(300, 'a') + std::string(300, 'b'));
}

TEST_F(SessionBridge, OpeningFailuresEndTheCallWithTheirText) {
  struct Row {
    const char* name;
    std::function<void(FakeSidecar&)> server;
    std::string error;
  };
  // A well-formed message of another type means the server is not ready, while text that does not
  // parse or a binary frame is an invalid event. A close frame and a plain end of the stream give
  // the same error.
  const std::vector<Row> rows = {
      {"another first message", [](FakeSidecar& s) { s.say(message("turn_start")); },
       "local sidecar did not become ready"},
      {"not JSON", [](FakeSidecar& s) { s.say("ready"); }, "invalid local sidecar ready event"},
      {"binary",
       [](FakeSidecar& s) {
         s.send(WsEvent{WsEventKind::Binary, "x", std::nullopt});
       },
       "invalid local sidecar ready event"},
      {"closed", [](FakeSidecar& s) { s.end(); }, "local sidecar closed"},
      {"close frame",
       [](FakeSidecar& s) {
         s.send(WsEvent{WsEventKind::Close, "", 1000});
       },
       "local sidecar closed"},
      {"user message not written",
       [](FakeSidecar& s) {
         // Set before the ready message, since that message is what triggers the write of the
         // prompt.
         s.fail_writes(true);
         s.say(message("ready"));
       },
       "local sidecar send failed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new server for each row, made before `start()`, so that no script or failed write carries
    // over from the row before.
    sidecar = std::make_shared<FakeSidecar>();
    start();
    row.server(*sidecar);
    const auto ended = result();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->error(), row.error);
    // A failed opening is told to the caller alone; the phone gets no event for it.
    EXPECT_TRUE(events().empty());
  }
}

TEST_F(SessionBridge, NoReadyWithinTheLimitIsAStartupTimeout) {
  start();
  // A look without waiting: the call must still be open before the clock moves, or the timeout
  // below would prove nothing.
  EXPECT_FALSE(result(std::chrono::seconds(0)).has_value());
  advance(std::chrono::seconds(20));
  const auto ended = result();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->error(), "local sidecar startup timeout");
}

TEST_F(SessionBridge, AnOpenerFailureIsTheCallsError) {
  // Replaces the opener before the call starts. Its error text must come out of the call
  // unchanged.
  options.open = [](const tenvora_remote::SidecarConfig&, const std::string&)
      -> boost::asio::awaitable<tenvora::Result<std::unique_ptr<SidecarSession>>> {
    co_return tenvora::fail("local sidecar unavailable");
  };
  start();
  const auto ended = result();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->error(), "local sidecar unavailable");
}

TEST_F(SessionBridge, ASilentUpgradeIsRefusedAfterTheOpeningLimit) {
  // Listens and never accepts: the kernel takes the connection, nobody answers the upgrade.
  boost::asio::io_context unused;
  // Port 0 lets the system pick a free port, which the URL below reads back. The acceptor has to
  // stay alive until the result is in, or the connection would be refused at once instead of being
  // left silent.
  boost::asio::ip::tcp::acceptor acceptor(unused, {boost::asio::ip::make_address("127.0.0.1"), 0});
  sidecar_url = "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  // Without an opener of the test's own, the bridge makes a real connection to `sidecar_url`.
  options.open = nullptr;
  start();
  advance(options.timing.sidecar_open_limit);
  const auto ended = result();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->error(), "local sidecar unavailable");
}

TEST_F(SessionBridge, AQuestionIsOnTheRecordBeforeThePhoneSeesItAndIsAnsweredOnce) {
  open_turn();
  sidecar->say(message("question_requested", R"({"question":"Which?"})"));
  const auto asked = payloads<protocol::QuestionRequested>(events(1));
  ASSERT_EQ(asked.size(), 1u);
  // The phone's event and the record must agree on id and expiry, as the phone's answer is matched
  // by that id.
  const auto on_record = record();
  EXPECT_EQ(on_record.pending_interaction_id, asked[0].request_id);
  EXPECT_EQ(on_record.pending_interaction_kind, "question");
  EXPECT_EQ(on_record.pending_interaction_expires_at_ms, asked[0].expires_at);

  // An answer with a foreign id is refused but leaves the prompt open: the right answer further
  // down is still taken.
  auto other = command(
      LocalCommand{LocalCommand::Interaction{"question_other", R{R::Question{"x"}}, {}, {}}});
  EXPECT_EQ(reply_of(other)->error(), "Remote interaction does not match the local prompt");

  // An answer its sender withdrew is never acted on.
  LocalCommand withdrawn{
      LocalCommand::Interaction{asked[0].request_id, R{R::Question{"late"}}, {}, {}}};
  // Taken before the command is moved away. The copy acts on the same claim as the one in the
  // command, so withdrawing it here voids the command the bridge receives.
  CommandClaim sender_side = std::get<LocalCommand::Interaction>(withdrawn.value).claim;
  ASSERT_TRUE(sender_side.withdraw());
  auto void_reply = command(std::move(withdrawn));
  // The outer result is checked here, not `->ok()` as elsewhere: a withdrawn command gets no reply
  // at all, whereas a refused one gets a reply holding an error.
  EXPECT_FALSE(reply_of(void_reply).ok());

  auto answer = command(
      LocalCommand{LocalCommand::Interaction{asked[0].request_id, R{R::Question{"B"}}, {}, {}}});
  EXPECT_TRUE(reply_of(answer)->ok());
  auto again = command(
      LocalCommand{LocalCommand::Interaction{asked[0].request_id, R{R::Question{"B"}}, {}, {}}});
  EXPECT_FALSE(reply_of(again)->ok());
  // Of the four answers sent, one was written. The foreign, withdrawn and repeated ones left
  // nothing on the wire.
  EXPECT_EQ(sidecar->written(),
            (std::vector<std::string>{R"({"text":"hello","type":"user_message"})",
                                      R"({"answer":"B","type":"question_response"})"}));
}

TEST_F(SessionBridge, ParallelPermissionPromptsGetTheirOwnIdsAndOnlyTheHeldOneIsAnswered) {
  open_turn();
  // Two calls of the same tool, so the name alone cannot tell their prompts apart; the approval
  // ids must.
  sidecar->say(message("tool_proposed", R"({"name":"bash","arguments":{"n":1}})"));
  sidecar->say(message("tool_proposed", R"({"name":"bash","arguments":{"n":2}})"));
  sidecar->say(message("permission_required", R"({"name":"bash"})"));
  const auto first = payloads<protocol::ApprovalRequired>(events(1));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(record().pending_approval_id, first[0].approval_id);

  auto wrong =
      command(LocalCommand{LocalCommand::Approval{"approval_someone_else", "once", {}, {}}});
  EXPECT_EQ(reply_of(wrong)->error(), "Remote approval does not match the local prompt");
  // The phone's answer consumed it on the record; the job writes it.
  change_record([](auto& t) {
    // With the id gone from the record, the answer below can only be matched against the prompt
    // the job itself holds.
    t.pending_approval_id.reset();
    t.pending_approval_expires_at_ms.reset();
  });
  auto once = command(LocalCommand{LocalCommand::Approval{first[0].approval_id, "once", {}, {}}});
  EXPECT_TRUE(reply_of(once)->ok());

  sidecar->say(message("permission_required", R"({"name":"bash"})"));
  const auto both = payloads<protocol::ApprovalRequired>(events(2));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NE(both[1].approval_id, first[0].approval_id);
  // The first answer is not taken for the second prompt.
  auto replayed =
      command(LocalCommand{LocalCommand::Approval{first[0].approval_id, "once", {}, {}}});
  // A second prompt is open at this point, so accepting the old id would approve a call the user
  // was never asked about.
  EXPECT_FALSE(reply_of(replayed)->ok());
  EXPECT_EQ(sidecar->written(),
            (std::vector<std::string>{R"({"text":"hello","type":"user_message"})",
                                      R"({"decision":"once","type":"approval"})"}));
}

// The stream's frames find no way out (the phone is away, as when the window has no room): the
// phone's answer to the prompt the turn raised still reaches the agent server at once, before the
// stream has gone out, and the stream follows once it can.
TEST_F(SessionBridge, AnAnswerReachesTheServerWhileTheStreamWaitsToGoOut) {
  open_turn();
  sidecar->say(message("permission_required", R"({"name":"bash"})"));
  const auto asked = payloads<protocol::ApprovalRequired>(events(1));
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_TRUE(run(core->set_connected(route, false)));
  // Read before the text is sent, so that the retry deadline awaited below is counted from no
  // later than the first attempt.
  const auto waiting_from = clock->now();
  sidecar->say(delta(std::string(9000, 'x')));
  // Once the bridge sleeps until this retry time, the stream is known to be stuck, and the answer
  // below really does arrive during the wait.
  ASSERT_TRUE(clock->wait_for_deadline(waiting_from + options.timing.reliable_retry));

  // The phone's answer, consumed on the record as the router does, then handed to the job.
  change_record([](auto& t) {
    t.pending_approval_id.reset();
    t.pending_approval_expires_at_ms.reset();
  });
  auto once = command(LocalCommand{LocalCommand::Approval{asked[0].approval_id, "once", {}, {}}});
  // The clock has not been advanced, so the answer cannot have ridden on a retry of the stream.
  ASSERT_TRUE(sidecar->wait_written(2)) << "the answer waited for the stream";
  EXPECT_TRUE(reply_of(once)->ok());
  EXPECT_EQ(sidecar->written(),
            (std::vector<std::string>{R"({"text":"hello","type":"user_message"})",
                                      R"({"decision":"once","type":"approval"})"}));
  EXPECT_TRUE(payloads<protocol::MessageDelta>(events()).empty());

  // The connection must be back before the wake, or the woken stream would find the phone still
  // away. As the clock stands still, it is the wake that sends the text, not the retry time.
  ASSERT_TRUE(run(core->set_connected(route, true)));
  wakes->room_freed(route);
  EXPECT_FALSE(payloads<protocol::MessageDelta>(events(2)).empty());
}

TEST_F(SessionBridge, AnExpiredPromptGetsItsFailSafeAndNothingGoesToThePhone) {
  struct Row {
    std::string type;
    std::string data;
    std::string fail_safe;
  };
  // Each fail-safe is the answer that grants nothing: deny, an empty answer, no directory access,
  // a rejected plan.
  const std::vector<Row> rows = {
      {"permission_required", R"({"name":"bash"})", R"({"decision":"deny","type":"approval"})"},
      {"question_requested", R"({"question":"?"})", R"({"answer":"","type":"question_response"})"},
      {"directory_requested", R"({"path":"/x","writable":true})",
       R"({"granted":false,"path":"","type":"directory_response","writable":false})"},
      {"plan_proposed", R"({"plan":"p"})",
       R"({"approved":false,"feedback":"The response expired.","mode":"interactive","type":"plan_response"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    sidecar = std::make_shared<FakeSidecar>();
    open_turn();
    sidecar->say(message(row.type, row.data));
    ASSERT_EQ(events(1).size(), 1u);
    // The clock is moved only after the prompt has reached the phone, as its expiry is counted
    // from when it was raised.
    advance(options.timing.prompt_expiry);
    ASSERT_TRUE(sidecar->wait_written(2));
    EXPECT_EQ(sidecar->written()[1], row.fail_safe);
    const auto after = record();
    EXPECT_FALSE(after.pending_approval_id.has_value());
    EXPECT_FALSE(after.pending_interaction_id.has_value());
    // An approval and an interaction are consumed in separate lists; adding them lets one check
    // serve all four rows. The id stays there so that a late answer can be recognised as spent.
    EXPECT_EQ(after.consumed_approval_ids.size() + after.consumed_interaction_ids.size(), 1u);
    // The next tick finds nothing more to answer.
    advance(options.timing.expiry_tick);
    advance(options.timing.expiry_tick);
    EXPECT_EQ(sidecar->written().size(), 2u);
    // The one event is the prompt itself; its expiry is not announced to the phone.
    EXPECT_EQ(events().size(), 1u);
    // Ends this turn and collects its result before the next row opens another on the same
    // fixture.
    sidecar->end();
    ASSERT_TRUE(result().has_value());
  }
}

TEST_F(SessionBridge, AFailSafeNotWrittenWithinItsLimitEndsTheTurn) {
  open_turn();
  sidecar->say(message("question_requested", R"({"question":"?"})"));
  ASSERT_EQ(events(1).size(), 1u);
  // Stalled after the prompt's event and before the expiry, so the fail-safe is the write that
  // hangs. The first advance sets that write off, the second uses up its limit.
  sidecar->stall_writes();
  advance(options.timing.prompt_expiry);
  advance(options.timing.expired_answer_limit);
  const auto ended = result();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->error(), "local expired-input response timed out");
}

TEST_F(SessionBridge, APromptOnAnEndedRecordEndsTheTurnAndReachesNoOne) {
  open_turn();
  // The record ends while the turn is still running. A prompt has to be saved on it before it is
  // sent, so the refused save stops the event too.
  change_record([](auto& t) { t.completed = true; });
  sidecar->say(message("permission_required", R"({"name":"bash"})"));
  const auto ended = result();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->error(), "Remote task is unavailable");
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(record().pending_approval_id.has_value());
}

TEST_F(SessionBridge, APromptThatCouldNeverBeSentEndsTheTurnWithoutARecord) {
  open_turn();
  // The question is 50'000 characters long. The missing pending id shows that a prompt too large
  // to send leaves nothing on the record waiting for an answer.
  sidecar->say(
      message("question_requested", R"({"question":")" + std::string(50'000, 'q') + "\"}"));
  const auto ended = result();
  ASSERT_TRUE(ended.has_value());
  EXPECT_FALSE(ended->ok());
  EXPECT_FALSE(record().pending_interaction_id.has_value());
  EXPECT_TRUE(events().empty());
}

TEST_F(SessionBridge, AnInterruptIsWrittenAndTheTurnEndsCancelled) {
  open_turn();
  auto interrupt = command(LocalCommand{LocalCommand::Interrupt{}});
  EXPECT_TRUE(reply_of(interrupt)->ok());
  ASSERT_TRUE(sidecar->wait_written(2));
  EXPECT_EQ(sidecar->written()[1], R"({"type":"interrupt"})");
  // The error that follows the interruption does not change the outcome: the task is reported as
  // cancelled, and the call itself succeeds.
  sidecar->say(message("interrupted"));
  sidecar->say(message("error"));
  sidecar->say(message("turn_done"));
  const auto ended = result();
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ended->ok());
  const auto failed = payloads<protocol::TaskFailed>(events(1));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].error_code, "task_cancelled");
  // A cancelled turn offers no files, unlike the completed one, which publishes once.
  EXPECT_EQ(publish_calls.load(), 0);
}

TEST_F(SessionBridge, TheTurnEndsWhenASourceEnds) {
  struct Row {
    const char* name;
    std::function<void(SessionBridge&)> act;
    std::string error;
  };
  // The two read failures differ in their error kind, and that picks the message; their own texts,
  // "reset" and "big", do not appear in it.
  const std::vector<Row> rows = {
      {"socket closed", [](SessionBridge& t) { t.sidecar->end(); }, "local sidecar closed"},
      {"read error",
       [](SessionBridge& t) { t.sidecar->send(tenvora::fail(tenvora::ErrorKind::Other, "reset")); },
       "local sidecar failed"},
      {"oversize message",
       [](SessionBridge& t) {
         t.sidecar->send(tenvora::fail(tenvora::ErrorKind::TooLarge, "big"));
       },
       "local sidecar event too large"},
      {"not JSON", [](SessionBridge& t) { t.sidecar->say("{"); }, "invalid local sidecar event"},
      {"commands closed", [](SessionBridge& t) { t.close_commands(); },
       "local task command channel closed"},
      {"interrupt not written",
       [](SessionBridge& t) {
         // Writes fail only from here on, after the prompt has gone out. The sender of the
         // interrupt and the caller of the turn both get the same error.
         t.sidecar->fail_writes(true);
         auto reply = t.command(LocalCommand{LocalCommand::Interrupt{}});
         EXPECT_EQ(t.reply_of(reply)->error(), "local interrupt failed");
       },
       "local interrupt failed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sidecar = std::make_shared<FakeSidecar>();
    open_turn();
    // Text streamed before an error is not sent.
    sidecar->say(delta("unsent"));
    // The six bytes of text above are too few to have gone out by themselves, so they are still
    // held when the source ends.
    row.act(*this);
    const auto ended = result();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->error(), row.error);
    // No failure event is sent either: the caller learns of the end through the returned error.
    EXPECT_TRUE(events().empty());
  }
}

// Events the server's messages made before the socket ended still reach the phone, in order,
// though they were still waiting to be sealed together when the end was read.
TEST_F(SessionBridge, EventsMadeBeforeTheSocketEndedStillGoOut) {
  open_turn();
  sidecar->say(message("tool_started", R"({"name":"read"})"));
  sidecar->say(message("tool_finished", R"({"name":"read","status":"ok"})"));
  sidecar->say(message("tool_started", R"({"name":"write"})"));
  // The second tool never finishes, yet its start must still go out. Finished tool events are kept
  // when the socket ends, in contrast to the unsent text of the test before.
  sidecar->end();
  const auto ended = result();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->error(), "local sidecar closed");
  EXPECT_EQ(event_types(3),
            (std::vector<std::string>{"tool.started", "tool.completed", "tool.started"}));
}

}  // namespace
}  // namespace bridge_test
