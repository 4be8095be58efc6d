/*
 * Checks the rules by which server texts from a local helper become steps for a phone, and by
 * which the phone's answers become texts for the helper. Most tests build one session state, feed
 * it JSON messages at a fixed time and compare the ordered list of steps that comes back. Tests
 * that answer a prompt first take it from those steps and pass it to hold, then try commands with
 * decide and end the prompt with written or expired. The others cover the parts this rests on:
 * cutting streamed text, settling who owns an answer, recording a pending approval, and the
 * socket's address, header and message texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_commands.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"
#include "tenvora_remote/protocol/validation_rules.hpp"
#include "tenvora_remote_transport/jobs/session_bridge_state.hpp"
#include "tenvora_remote_transport/jobs/stream_pieces.hpp"
#include "tenvora_remote_transport/sidecar/sidecar_session.hpp"
#include "tenvora_remote_transport/sidecar/sidecar_wire.hpp"
#include "tenvora_remote_transport/tasks/pending_approval.hpp"

namespace {

using namespace tenvora_remote_transport;
namespace protocol = tenvora_remote::protocol;

// The clock is passed in as an argument, in milliseconds, so an expiry can be checked as an exact
// sum, kNow + 600'000, with no waiting and no tolerance.
constexpr std::uint64_t kNow = 1'700'000'000'000;
constexpr std::chrono::milliseconds kExpiry{600'000};

// The count is of copies, not bytes: a four-byte character repeated 12,000 times gives 48,000
// bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += p;
  return out;
}

// These are byte sizes, so a piece of 11,264 four-byte characters shows up as 45,056.
std::vector<std::size_t> sizes(const std::vector<std::string>& pieces) {
  std::vector<std::size_t> out;
  for (const auto& p : pieces) out.push_back(p.size());
  return out;
}

// ---- Streamed text: nothing lost, every piece fits one event.

TEST(StreamPieces, CutsWithinBothBudgetsBetweenCharactersAndLosesNothing) {
  const std::string emoji = "\xF0\x9F\x99\x82";  // 4 bytes, costs 4
  const std::string e_acute = "\xC3\xA9";        // 2 bytes, costs 2
  // An empty byte_sizes has two meanings, told apart by the text: with empty text it expects no
  // pieces at all, otherwise it leaves the sizes unchecked.
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::size_t> byte_sizes;
  };
  // Whichever budget runs out first makes the cut. 16,384 quotes cost 32,768 of the 45,056 bytes,
  // so the character budget ends that piece and 23,000 - 16,384 = 6,616 are left. Control
  // characters run out of bytes first: 7,509 of them cost 45,054, and one more would need 45,060.
  const std::vector<Row> rows = {
      {"empty", "", {}},
      {"under both budgets", std::string(9'000, 'a'), {9'000}},
      {"over the characters", std::string(20'000, 'a'), {16'384, 3'616}},
      {"exactly the characters", std::string(16'384, 'a'), {16'384}},
      {"quotes cost two", std::string(23'000, '"'), {16'384, 6'616}},
      // 45,056 / 6 = 7,509 control characters per piece.
      {"controls cost six", std::string(12'000, '\x01'), {7'509, 4'491}},
      // 45,056 / 4 = 11,264 characters per piece.
      {"four-byte characters", repeat(emoji, 12'000), {11'264 * 4, 736 * 4}},
      // One byte short of a pair at the byte budget: the pair is not split.
      {"a pair at the edge", std::string(45'055, 'b') + e_acute, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto pieces = stream_pieces(row.text, 16'384, 45'056);
    EXPECT_EQ(joined(pieces), row.text);
    if (!row.byte_sizes.empty() || row.text.empty()) {
      EXPECT_EQ(sizes(pieces), row.byte_sizes);
    }
    for (const auto& piece : pieces) {
      // The count has no value when the bytes are not whole characters, which is how a cut through
      // the middle of one is noticed. It must be asserted before it is dereferenced.
      const auto chars = protocol::count_chars(piece);
      ASSERT_TRUE(chars.has_value()) << "a piece was cut inside a character";
      EXPECT_LE(*chars, 16'384u);
    }
  }
  // The pair row: 45,055 ASCII then the pair would make 45,057.
  const auto edge = stream_pieces(std::string(45'055, 'b') + e_acute, 100'000, 45'056);
  // The loop above never brings the pair to the byte edge, because its character budget cuts that
  // text every 16,384 characters. With 100,000 characters allowed only the byte budget can cut:
  // the first piece stops at 45,055 bytes, one short of full, and the pair goes out alone.
  ASSERT_EQ(edge.size(), 2u);
  EXPECT_EQ(edge[1], e_acute);
}

TEST(StreamPieces, NulGoesOutAsTheReplacementCharacter) {
  // The explicit length of 3 keeps the NUL in the string; without it the text would end after the
  // first letter. This is the one input here whose pieces do not join back to the same bytes,
  // since one byte becomes three.
  const auto pieces = stream_pieces(std::string("a\0b", 3));
  // The literal is in two parts because b is a hex digit and would otherwise be read as part of
  // the escape before it.
  EXPECT_EQ(pieces, std::vector<std::string>{"a\xEF\xBF\xBD"
                                             "b"});
}

// ---- The session state: a helper feeding server texts.

std::string message(std::string_view type, std::string_view data = {}) {
  // The data is pasted in as raw JSON, so callers must pass a complete value. Leaving it empty
  // omits the key altogether, which is a different input from passing {}.
  std::string out = R"({"type":")" + std::string(type) + "\"";
  if (!data.empty()) out += R"(,"data":)" + std::string(data);
  return out + "}";
}

// The text goes through the JSON writer, so quotes and control characters in it arrive as the same
// text once the message is parsed.
std::string delta(std::string_view text) {
  std::string quoted;
  protocol::append_json_string(quoted, text);
  return message("assistant_delta", R"({"text":)" + quoted + "}");
}

// Each call gives a fresh state, so buffered text, numbered tool calls and held prompts do not
// leak from one case to the next. Tests that need a sequence keep using the same object.
SessionBridgeState make_state() {
  return SessionBridgeState({"task-1", "phone-session", "desktop-key-id"}, kExpiry);
}

template <typename T>
std::vector<T> events_of(const std::vector<BridgeStep>& steps) {
  // Events are copied out, so the result stays valid when the steps were a temporary. Only Send
  // steps are searched: an event carried by a prompt is not found here and has to be fetched
  // through prompt_of.
  std::vector<T> out;
  for (const auto& step : steps) {
    if (const auto* send = std::get_if<BridgeStep::Send>(&step.value)) {
      if (const auto* event = std::get_if<T>(&send->payload.value)) out.push_back(*event);
    }
  }
  return out;
}

// Turns steps into short labels in their order, so one comparison checks the order and also that
// no extra step was produced. Prompts carry their kind and failures their error text, for example
// prompt:question.
std::vector<std::string> kinds(const std::vector<BridgeStep>& steps) {
  std::vector<std::string> out;
  for (const auto& step : steps) {
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          // The branches must be chosen at compile time, as each step type has different members.
          // A step type added later falls into the last branch and compiles only if it has a
          // suitable error member, so give it a branch of its own.
          if constexpr (std::is_same_v<S, BridgeStep::Send>)
            out.emplace_back(s.payload.event_type());
          else if constexpr (std::is_same_v<S, BridgeStep::Prompt>)
            out.push_back("prompt:" + s.kind);
          else if constexpr (std::is_same_v<S, BridgeStep::Publish>)
            out.push_back("publish");
          else if constexpr (std::is_same_v<S, BridgeStep::Finish>)
            out.push_back("finish");
          else
            out.push_back("fail:" + s.error);
        },
        step.value);
  }
  return out;
}

TEST(SessionBridgeState, StreamIdIsEighteenCharactersAndStablePerTask) {
  // The prefix takes 7 of the 18 characters, which leaves 11 to tell tasks apart. The id must come
  // out the same on each call, because consecutive deltas are joined by it.
  EXPECT_EQ(task_stream_id("task-1").size(), 18u);
  EXPECT_EQ(task_stream_id("task-1").substr(0, 7), "stream_");
  EXPECT_EQ(task_stream_id("task-1"), task_stream_id("task-1"));
  EXPECT_NE(task_stream_id("task-1"), task_stream_id("task-2"));
}

// Three deltas of 100 bytes stay in the buffer, and the message that ends the turn pushes them out
// first as one delta of 300. Without that flush the task would complete with its last text still
// unsent.
TEST(SessionBridgeState, SmallDeltasWaitAndGoOutBeforeTheNextMessage) {
  auto state = make_state();
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(state.on_server_text(delta(std::string(100, 'x')), kNow).empty());
  // Below 512 bytes the flush ticker does not take part.
  EXPECT_FALSE(state.flush_tick_active());
  // Empty or missing text changes nothing and flushes nothing.
  EXPECT_TRUE(state.on_server_text(delta(""), kNow).empty());
  EXPECT_TRUE(state.on_server_text(message("assistant_delta", "{}"), kNow).empty());
  // Still 300 bytes: the two deltas without text neither added to the buffer nor emptied it.
  EXPECT_EQ(state.buffered().size(), 300u);

  const auto steps = state.on_server_text(message("turn_done"), kNow);
  EXPECT_EQ(kinds(steps),
            (std::vector<std::string>{"message.delta", "publish", "task.completed", "finish"}));
  const auto deltas = events_of<protocol::MessageDelta>(steps);
  ASSERT_EQ(deltas.size(), 1u);
  EXPECT_EQ(deltas[0].delta, std::string(300, 'x'));
  EXPECT_EQ(deltas[0].stream_id, state.stream_id());
}

// Pins both thresholds from their edges. 511 bytes leave the ticker off and one more byte turns it
// on, while 9,000 bytes pass 8,192 and leave without a tick. They stay one event because 9,000
// characters are below the 16,384 that fit a piece.
TEST(SessionBridgeState, DeltasFlushOnTheTickFromFiveHundredTwelveBytesAndAtOnceFromEightKiB) {
  auto state = make_state();
  EXPECT_TRUE(state.on_server_text(delta(std::string(511, 'a')), kNow).empty());
  EXPECT_FALSE(state.flush_tick_active());
  EXPECT_TRUE(state.on_server_text(delta("b"), kNow).empty());
  EXPECT_TRUE(state.flush_tick_active());
  const auto ticked = events_of<protocol::MessageDelta>(state.on_flush_tick());
  ASSERT_EQ(ticked.size(), 1u);
  EXPECT_EQ(ticked[0].delta, std::string(511, 'a') + "b");
  // The tick emptied the buffer, so the ticker has nothing to do until 512 bytes have gathered
  // again.
  EXPECT_FALSE(state.flush_tick_active());

  const auto at_once =
      events_of<protocol::MessageDelta>(state.on_server_text(delta(std::string(9'000, 'c')), kNow));
  ASSERT_EQ(at_once.size(), 1u);
  EXPECT_EQ(at_once[0].delta.size(), 9'000u);
}

TEST(SessionBridgeState, ALongDeltaGoesOutWholeAsConsecutiveDeltasOfTheStream) {
  auto state = make_state();
  std::string text;
  // A repeating alphabet, unlike a run of one letter, makes a swapped, repeated or dropped stretch
  // visible when the two deltas are joined. The 20,000 characters split into 16,384 and 3,616.
  for (int i = 0; i < 20'000; ++i) text += static_cast<char>('a' + i % 26);
  const auto deltas = events_of<protocol::MessageDelta>(state.on_server_text(delta(text), kNow));
  ASSERT_EQ(deltas.size(), 2u);
  EXPECT_EQ(deltas[0].delta.size(), 16'384u);
  EXPECT_EQ(deltas[0].delta + deltas[1].delta, text);
  EXPECT_EQ(deltas[0].stream_id, deltas[1].stream_id);
  EXPECT_TRUE(state.buffered().empty());
}

TEST(SessionBridgeState, ToolCallsAreMatchedByNameOldestFirst) {
  // Calls are numbered in the order they are first seen, whether proposed or started. The first
  // proposal's name has a space and an exclamation mark, yet a start for readfile has to find it,
  // so names are compared after such characters are dropped.
  auto state = make_state();
  EXPECT_TRUE(
      state
          .on_server_text(message("tool_proposed", R"({"name":"read file!","arguments":{"a":1}})"),
                          kNow)
          .empty());
  EXPECT_TRUE(
      state.on_server_text(message("tool_proposed", R"({"name":"readfile","arguments":[2]})"), kNow)
          .empty());
  const auto started = events_of<protocol::ToolStarted>(
      state.on_server_text(message("tool_started", R"({"name":"readfile"})"), kNow));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].call_id, "call_1");
  EXPECT_EQ(started[0].tool_name, "readfile");
  // The start message carries no arguments; these come from the older of the two proposals, which
  // proves which one was matched.
  EXPECT_EQ(started[0].input_json, R"({"a":1})");

  const auto unproposed = events_of<protocol::ToolStarted>(
      state.on_server_text(message("tool_started", R"({"name":"grep"})"), kNow));
  ASSERT_EQ(unproposed.size(), 1u);
  // A start with no proposal still gets a number of its own. It is 3 because the second proposal
  // already holds 2, and its input falls back to an empty object.
  EXPECT_EQ(unproposed[0].call_id, "call_3");
  EXPECT_EQ(unproposed[0].input_json, "{}");

  struct Row {
    const char* data;
    std::vector<std::string> call_ids;
    bool succeeded;
  };
  // The rows share one state and each match uses up a call, so their order matters. At the start
  // call_1 and call_3 are active and call_2 is only proposed. The status is compared exactly: OK
  // in capitals finishes call_1 as not succeeded.
  const std::vector<Row> finished = {
      {R"({"name":"never"})", {}, false},
      {R"({"name":"readfile","status":"OK"})", {"call_1"}, false},
      {R"({"name":"grep","status":"ok"})", {"call_3"}, true},
      // No active call of that name left: the proposal still waiting is finished.
      {R"({"name":"readfile","status":"ok"})", {"call_2"}, true},
      {R"({"name":"readfile","status":"ok"})", {}, false},
  };
  for (const auto& row : finished) {
    SCOPED_TRACE(row.data);
    const auto done = events_of<protocol::ToolCompleted>(
        state.on_server_text(message("tool_finished", row.data), kNow));
    std::vector<std::string> ids;
    // A row with no call ids never enters this loop, so its succeeded value has no effect; the
    // comparison of ids below is what checks it.
    for (const auto& d : done) {
      ids.push_back(d.call_id);
      EXPECT_EQ(d.succeeded, row.succeeded);
      EXPECT_EQ(d.output_json, row.data);
    }
    EXPECT_EQ(ids, row.call_ids);
  }
}

// Returns the first prompt by value, so callers may bind the result to a reference even when the
// steps were a temporary. When there is none it records a failure and returns an empty prompt
// rather than stopping the test.
BridgeStep::Prompt prompt_of(const std::vector<BridgeStep>& steps) {
  for (const auto& step : steps)
    if (const auto* p = std::get_if<BridgeStep::Prompt>(&step.value)) return *p;
  ADD_FAILURE() << "no prompt step";
  return {};
}

TEST(SessionBridgeState, ApprovalPromptsOfOneTaskNeverShareAnId) {
  auto state = make_state();
  (void)state.on_server_text(message("tool_proposed", R"({"name":"bash","arguments":{}})"), kNow);
  (void)state.on_server_text(message("tool_proposed", R"({"name":"bash","arguments":{}})"), kNow);
  // Parallel calls of one tool: two permission prompts with no proposal between them.
  std::vector<std::string> ids;
  // Two proposals but three prompts: an id built only from the tool name or the latest proposal
  // would repeat here.
  for (int i = 0; i < 3; ++i) {
    const auto steps =
        state.on_server_text(message("permission_required", R"({"name":"bash"})"), kNow);
    const auto& prompt = prompt_of(steps);
    EXPECT_EQ(prompt.kind, "approval");
    // The prefix takes 9 characters and leaves 22 for the part that must differ.
    EXPECT_EQ(prompt.id.size(), 31u);
    EXPECT_EQ(prompt.id.substr(0, 9), "approval_");
    EXPECT_EQ(prompt.expires_at, kNow + 600'000);
    // An approval is matched by its id alone, through held_approval, and has no pending
    // interaction as questions and folders do.
    EXPECT_FALSE(prompt.pending.has_value());
    const auto& event = std::get<protocol::ApprovalRequired>(prompt.payload.value);
    EXPECT_EQ(event.approval_id, prompt.id);
    EXPECT_EQ(event.summary, R"({"name":"bash"})");
    state.hold(prompt);
    EXPECT_EQ(state.held_approval(), prompt.id);
    ids.push_back(prompt.id);
  }
  // Sorting has to come first: unique only finds duplicates that are neighbours, and the binary
  // search further down also needs sorted ids.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  // Another task's prompts get other ids.
  SessionBridgeState other({"task-2", "phone-session", "desktop-key-id"}, kExpiry);
  (void)other.on_server_text(message("tool_proposed", R"({"name":"bash","arguments":{}})"), kNow);
  (void)other.on_server_text(message("tool_proposed", R"({"name":"bash","arguments":{}})"), kNow);
  // The other task has seen exactly the same messages at the same time, so only its task id can
  // make the prompt id differ.
  const auto& first_other =
      prompt_of(other.on_server_text(message("permission_required", R"({"name":"bash"})"), kNow));
  EXPECT_FALSE(std::binary_search(ids.begin(), ids.end(), first_other.id));
}

TEST(SessionBridgeState, PromptsCarryTheirEventAndWhatAnAnswerIsMatchedWith) {
  auto state = make_state();
  const auto& question = prompt_of(state.on_server_text(
      message("question_requested", R"({"question":"Which?","options":["a","b"]})"), kNow));
  EXPECT_EQ(question.kind, "question");
  EXPECT_EQ(question.id.size(), 31u);
  const auto& asked = std::get<protocol::QuestionRequested>(question.payload.value);
  EXPECT_EQ(asked.prompt_json, R"({"question":"Which?","options":["a","b"]})");
  EXPECT_EQ(asked.expires_at, kNow + 600'000);
  // An answer from the phone names a request id, so the pending record has to hold the same id the
  // prompt was sent with.
  ASSERT_TRUE(question.pending.has_value());
  EXPECT_EQ(std::get<LocalPendingInteraction::Question>(question.pending->value).request_id,
            question.id);

  const auto& plan =
      prompt_of(state.on_server_text(message("plan_proposed", R"({"plan":"1. go"})"), kNow));
  // Without their prefixes of 5 and 9 characters, the plan's 27 and the question's 31 both leave
  // 22. The last check of this test compares those tails, so the ids differ in more than their
  // prefix.
  EXPECT_EQ(plan.id.size(), 27u);
  EXPECT_EQ(std::get<protocol::PlanProposed>(plan.payload.value).plan, "1. go");

  const auto& folder = prompt_of(state.on_server_text(
      message("directory_requested", R"({"reason":"to write","path":"/tmp/x","writable":true})"),
      kNow));
  EXPECT_EQ(folder.id.size(), 32u);
  // The path and the write flag are kept with the prompt because the phone's answer says only
  // whether the folder is granted.
  const auto& pending = std::get<LocalPendingInteraction::Directory>(folder.pending->value);
  EXPECT_EQ(pending.path, "/tmp/x");
  EXPECT_TRUE(pending.writable);
  EXPECT_NE(question.id.substr(9), plan.id.substr(5));
}

TEST(SessionBridgeState, APromptThePhoneCouldNeverGetEndsTheTurnBeforeAnythingIsStored) {
  const std::string smile = "\xF0\x9F\x99\x82";
  struct Row {
    const char* name;
    std::string text;
    std::string error;
  };
  // Several limits apply in turn. 16,384 four-byte characters are within a plan's character limit
  // but make 65,536 bytes, too many for one event. The two folder texts have 9,000 characters each
  // and together come to 72,000 bytes. A NUL in a folder reason is refused, not replaced as it is
  // in streamed text.
  const std::vector<Row> rows = {
      {"empty plan", message("plan_proposed", R"({"plan":""})"),
       "local sidecar proposed an empty plan"},
      {"plan without text", message("plan_proposed"), "local sidecar proposed an empty plan"},
      {"plan over its characters",
       message("plan_proposed", R"({"plan":")" + std::string(16'385, 'p') + "\"}"),
       "invalid local plan"},
      {"plan within its characters, over the event's bytes",
       message("plan_proposed", R"({"plan":")" + repeat(smile, 16'384) + "\"}"),
       "Remote event is too large"},
      {"folder reason with NUL", message("directory_requested", R"({"reason":"a\u0000b"})"),
       "invalid local directory reason"},
      {"folder path over its characters",
       message("directory_requested", R"({"path":")" + std::string(16'385, 'p') + "\"}"),
       "invalid local directory path"},
      {"folder texts over the event's bytes",
       message("directory_requested", R"({"reason":")" + repeat(smile, 9'000) + R"(","path":")" +
                                          repeat(smile, 9'000) + "\"}"),
       "Remote event is too large"},
      {"question over the event's JSON rule",
       message("question_requested", R"({"q":")" + std::string(50'000, 'q') + "\"}"),
       "invalid Remote question prompt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto state = make_state();
    const auto steps = state.on_server_text(row.text, kNow);
    // The whole list is compared, so no prompt may come before the failure; a prompt step would
    // otherwise be recorded for an answer that can never arrive.
    EXPECT_EQ(kinds(steps), std::vector<std::string>{"fail:" + row.error});
  }
}

TEST(SessionBridgeState, TheTurnsEndIsItsFirstFailureOrItsArtifactsThenCompletion) {
  struct Row {
    std::vector<std::string> types;
    std::vector<std::string> end;
    std::string code;
  };
  // The first failure decides: interrupted followed by error reports a cancelled task, and the
  // reverse order reports a runtime failure. A failed turn has no publish step. An empty code
  // stands for a turn that completes.
  const std::vector<Row> rows = {
      {{"interrupted", "error"}, {"task.failed", "finish"}, "task_cancelled"},
      {{"error", "interrupted"}, {"task.failed", "finish"}, "local_runtime_failed"},
      {{"input_rejected"}, {"task.failed", "finish"}, "local_runtime_failed"},
      {{"turn_start", "memory_saved"}, {"publish", "task.completed", "finish"}, ""},
  };
  for (const auto& row : rows) {
    auto state = make_state();
    // Failures are only remembered at this point. The steps come with turn_done, so each of these
    // messages must return nothing.
    for (const auto& type : row.types)
      EXPECT_TRUE(state.on_server_text(message(type), kNow).empty());
    const auto steps = state.on_server_text(message("turn_done"), kNow);
    EXPECT_EQ(kinds(steps), row.end);
    const auto failed = events_of<protocol::TaskFailed>(steps);
    if (!row.code.empty()) {
      ASSERT_EQ(failed.size(), 1u);
      EXPECT_EQ(failed[0].error_code, row.code);
      EXPECT_EQ(failed[0].safe_message, row.code == "task_cancelled" ? "The task was cancelled."
                                                                     : "The desktop task failed.");
    }
  }
}

TEST(SessionBridgeState, UnreadableServerTextsEndTheTurn) {
  struct Row {
    std::string text;
    std::string error;
  };
  // The size is checked before parsing: a text of spaces alone is not JSON either, yet it gets the
  // size error. An array, an object without a type and a type that is not a string are all refused
  // in the same way as text that does not parse.
  const std::vector<Row> rows = {
      {"not json", "invalid local sidecar event"},
      {R"(["type"])", "invalid local sidecar event"},
      {R"({"data":{}})", "invalid local sidecar event"},
      {R"({"type":7})", "invalid local sidecar event"},
      {std::string(kSidecarMessageLimit + 1, ' '), "local sidecar event too large"},
      // Deeper than any event may carry: the turn ends rather than retrying a send for ever.
      {message("tool_proposed",
               R"({"name":"t","arguments":)" + repeat("[", 200) + repeat("]", 200) + "}"),
       "invalid local sidecar event"},
  };
  for (const auto& row : rows) {
    auto state = make_state();
    EXPECT_EQ(kinds(state.on_server_text(row.text, kNow)),
              std::vector<std::string>{"fail:" + row.error});
  }
}

TEST(SessionBridgeState, StreamedTextPrecedesWhatFollowsIt) {
  auto state = make_state();
  (void)state.on_server_text(delta("thinking"), kNow);
  // The 8 buffered bytes are far below any flush threshold, so it is the next message alone that
  // sends them ahead of itself.
  const auto steps = state.on_server_text(message("assistant_message", R"({"text":"done"})"), kNow);
  EXPECT_EQ(kinds(steps), (std::vector<std::string>{"message.delta", "message.completed"}));
  (void)state.on_server_text(delta("more"), kNow);
  // The same holds for prompts: the reader should see the text that led to a question before the
  // question. Only the newer text is sent, as the earlier flush emptied the buffer.
  const auto before_prompt = state.on_server_text(message("question_requested", "{}"), kNow);
  EXPECT_EQ(kinds(before_prompt), (std::vector<std::string>{"message.delta", "prompt:question"}));
  EXPECT_EQ(
      std::get<protocol::QuestionRequested>(prompt_of(before_prompt).payload.value).prompt_json,
      "{}");
}

// ---- Commands from the phone's side.

using transport_test::approval;
using transport_test::interaction;

TEST(SessionBridgeState, AnAnswerIsWrittenOnlyForThePromptHeldHere) {
  auto state = make_state();
  const std::string refused = "Remote interaction does not match the local prompt";
  using R = LocalInteractionResponse;
  // Nothing is held yet, so even a well-formed answer is refused.
  EXPECT_EQ(state.decide(interaction("x", R{R::Question{"hi"}})).refusal, refused);

  auto question = prompt_of(state.on_server_text(message("question_requested", "{}"), kNow));
  state.hold(question);
  struct Row {
    const char* name;
    LocalCommand command;
    std::optional<std::string> wire;
  };
  // Both the id and the kind of answer must fit: a plan answer carrying the question's own id is
  // refused. The matching row is last because its command is reused below, and it also shows that
  // the refusals before it left the prompt held.
  std::vector<Row> rows;
  rows.push_back({"other id", interaction("other", R{R::Question{"hi"}}), std::nullopt});
  rows.push_back({"other kind", interaction(question.id, R{R::Plan{true, ""}}), std::nullopt});
  rows.push_back({"match", interaction(question.id, R{R::Question{"hi"}}),
                  R"({"answer":"hi","type":"question_response"})"});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto decision = state.decide(row.command);
    EXPECT_EQ(decision.wire, row.wire);
    if (!row.wire) {
      EXPECT_EQ(decision.refusal, refused);
    }
  }
  // Deciding does not use the prompt up; reporting the answer as written does.
  state.written(rows.back().command);
  EXPECT_FALSE(state.pending_prompt().has_value());

  auto folder = prompt_of(state.on_server_text(
      message("directory_requested", R"({"path":"/secret","writable":true})"), kNow));
  state.hold(folder);
  // A refusal goes out with an empty path and no write access, so the folder asked for is not
  // repeated in it.
  EXPECT_EQ(state.decide(interaction(folder.id, R{R::Directory{false}})).wire,
            R"({"granted":false,"path":"","type":"directory_response","writable":false})");
  // The same prompt can be decided again because nothing was reported as written. The path and the
  // write flag come from the held prompt, not from the answer.
  EXPECT_EQ(state.decide(interaction(folder.id, R{R::Directory{true}})).wire,
            R"({"granted":true,"path":"/secret","type":"directory_response","writable":true})");
  // Expiry also drops the prompt, so the answer that produced a wire text a moment ago now
  // produces none.
  state.expired();
  EXPECT_FALSE(state.decide(interaction(folder.id, R{R::Directory{true}})).wire.has_value());

  auto plan = prompt_of(state.on_server_text(message("plan_proposed", R"({"plan":"p"})"), kNow));
  state.hold(plan);
  EXPECT_EQ(
      state.decide(interaction(plan.id, R{R::Plan{false, "no \"way\""}})).wire,
      R"({"approved":false,"feedback":"no \"way\"","mode":"interactive","type":"plan_response"})");
}

TEST(SessionBridgeState, AnApprovalIsWrittenOnlyForTheApprovalForwardedAndStillHeld) {
  auto state = make_state();
  const std::string refused = "Remote approval does not match the local prompt";
  EXPECT_EQ(state.decide(approval("approval_x", "once")).refusal, refused);
  auto first =
      prompt_of(state.on_server_text(message("permission_required", R"({"name":"t"})"), kNow));
  state.hold(first);
  struct Row {
    std::string id;
    std::string decision;
    std::optional<std::string> wire;
  };
  // A wrong id is refused and writes nothing, while an unexpected decision for the right id is
  // written as a deny. Once with a capital is such a case, so a misspelt answer cannot grant
  // anything.
  const std::vector<Row> rows = {
      {"approval_other", "once", std::nullopt},
      {first.id, "once", R"({"decision":"once","type":"approval"})"},
      {first.id, "Once", R"({"decision":"deny","type":"approval"})"},
      {first.id, "deny", R"({"decision":"deny","type":"approval"})"},
  };
  for (const auto& row : rows) {
    const auto decision = state.decide(approval(row.id, row.decision));
    EXPECT_EQ(decision.wire, row.wire) << row.id << " " << row.decision;
    if (!row.wire) {
      EXPECT_EQ(decision.refusal, refused);
    }
  }
  // After the write the prompt is gone, and repeating the very same approval is refused, so one
  // prompt is not answered twice.
  state.written(approval(first.id, "once"));
  EXPECT_FALSE(state.decide(approval(first.id, "once")).wire.has_value());

  // An interrupt needs no held prompt. Failing to write it ends the turn, a flag the approval
  // decision below does not set.
  const auto interrupt = state.decide(LocalCommand{LocalCommand::Interrupt{}});
  EXPECT_EQ(interrupt.wire, R"({"type":"interrupt"})");
  EXPECT_EQ(interrupt.write_failure, "local interrupt failed");
  EXPECT_TRUE(interrupt.write_failure_ends_turn);
  EXPECT_FALSE(state.decide(approval(first.id, "once")).write_failure_ends_turn);
}

TEST(TakeCommand, AWithdrawnAnswerIsNeverTheJobs) {
  auto withdrawn = approval("a", "once");
  auto& claim = std::get<LocalCommand::Approval>(withdrawn.value).claim;
  // Copies of a claim share one state: withdrawing through this copy is what makes the command
  // itself impossible to take.
  CommandClaim sender_side = claim;
  EXPECT_TRUE(sender_side.withdraw());
  EXPECT_FALSE(take_command(withdrawn));

  auto taken = interaction("q", LocalInteractionResponse{LocalInteractionResponse::Question{""}});
  CommandClaim sender = std::get<LocalCommand::Interaction>(taken.value).claim;
  EXPECT_TRUE(take_command(taken));
  // Once the job has taken the answer the sender can no longer pull it back, and the false result
  // tells it so.
  EXPECT_FALSE(sender.withdraw());

  LocalCommand interrupt{LocalCommand::Interrupt{}};
  EXPECT_TRUE(take_command(interrupt));
}

// The job acts on an answer at most once, and its sender learns whether it did: a held answer its
// sender released no longer counts as acted on, and one the job took is never released.
TEST(CommandClaim, SettlesOnceBetweenTheJobAndItsSender) {
  struct Row {
    const char* steps;  // t: the job takes, h: it holds, w: the sender withdraws, r: it releases
    const char* results;
    bool taken;
  };
  // Each digit of the results belongs to the step at the same place. Withdrawing works only before
  // the job holds or takes the answer, while releasing still works on a held one. In hwr the hold
  // succeeds, the withdrawal fails and the release succeeds, giving 101, and the answer does not
  // count as taken.
  const Row rows[] = {
      {"hr", "11", false}, {"hrt", "110", false}, {"hwr", "101", false},
      {"ht", "11", true},  {"htr", "110", true},  {"tw", "10", true},
      {"tr", "10", true},  {"wht", "100", false}, {"wr", "11", false},
  };
  for (const Row& row : rows) {
    CommandClaim job;
    CommandClaim sender = job;
    std::string results;
    for (const char* step = row.steps; *step != '\0'; ++step) {
      bool done = false;
      switch (*step) {
        case 't':
          done = job.take();
          break;
        case 'h':
          done = job.hold();
          break;
        case 'w':
          done = sender.withdraw();
          break;
        case 'r':
          done = sender.release();
          break;
      }
      results += done ? '1' : '0';
    }
    EXPECT_EQ(results, row.results) << row.steps;
    // The sender's copy is asked, since the sender is the side that has to learn whether the job
    // acted.
    EXPECT_EQ(sender.taken(), row.taken) << row.steps;
  }
}

// ---- The record of an approval prompt.

TEST(StorePendingApproval, RefusesAnEndedRecordAndASecondPrompt) {
  // The ids match the arguments of the call below, so the unchanged record is accepted and each
  // other row fails because of the one field it changes.
  auto base = [] {
    tenvora_remote::PersistedRemoteTask t;
    t.route_id = "route";
    t.task_id = "task-1";
    t.remote_session_id = "phone-session";
    t.local_session_id = "remote_x";
    return t;
  };
  struct Row {
    const char* name;
    std::function<void(tenvora_remote::PersistedRemoteTask&)> change;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"open", [](auto&) {}, ""},
      {"completed", [](auto& t) { t.completed = true; }, "Remote task is unavailable"},
      {"another task", [](auto& t) { t.task_id = "task-2"; }, "Remote task is unavailable"},
      {"approval pending", [](auto& t) { t.pending_approval_id = "approval_a"; },
       "Remote task already has a pending interaction"},
      {"question pending", [](auto& t) { t.pending_interaction_id = "question_q"; },
       "Remote task already has a pending interaction"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<tenvora_remote::PersistedRemoteTask> tasks{base()};
    row.change(tasks[0]);
    // Copied after the row's change and before the call, so a refusal can be shown to leave the
    // record exactly as it was.
    const auto before = tasks;
    // An approval and any other interaction block each other: a pending id of either kind refuses
    // the new prompt.
    const auto stored =
        store_pending_approval(tasks, "route", "phone-session", "task-1", "approval_new", 42);
    if (row.error.empty()) {
      ASSERT_TRUE(stored.ok());
      EXPECT_EQ(tasks[0].pending_approval_id, "approval_new");
      EXPECT_EQ(tasks[0].pending_approval_expires_at_ms, 42u);
    } else {
      EXPECT_EQ(stored.error(), row.error);
      EXPECT_EQ(tasks, before);
    }
  }
}

// ---- The session socket's opening and wire.

TEST(SidecarSocket, UrlAndSubprotocol) {
  struct UrlRow {
    std::string base;
    std::string url;  // empty: refused
  };
  // Only the two WebSocket schemes are accepted here. An http address parses well but is refused
  // with the same error as text that is no address.
  const std::vector<UrlRow> urls = {
      {"ws://127.0.0.1:8765", "ws://127.0.0.1:8765/ws/session/remote_abc?agent=fennim"},
      {"wss://localhost:9443", "wss://localhost:9443/ws/session/remote_abc?agent=fennim"},
      {"http://127.0.0.1:8765", ""},
      {"not a url", ""},
      {"", ""},
  };
  for (const auto& row : urls) {
    const auto url = sidecar_session_url(row.base, "remote_abc");
    if (row.url.empty())
      EXPECT_EQ(url.error(), "invalid local sidecar URL") << row.base;
    else
      EXPECT_EQ(url.value(), row.url);
  }
  struct TokenRow {
    std::string token;
    bool accepted;
  };
  // The token becomes part of a header value, where a line feed would end the header. Tab is the
  // one control character accepted, as header values may contain it. The NUL row gives its length
  // so that the string does not stop at the NUL.
  const std::vector<TokenRow> tokens = {
      {std::string(64, 'a'), true},    {"with\ttab", true}, {"line\nfeed", false},
      {std::string("n\0l", 3), false}, {"del\x7f", false},  {"esc\x1b", false},
  };
  for (const auto& row : tokens) {
    const auto value = sidecar_subprotocol(row.token);
    if (row.accepted)
      EXPECT_EQ(value.value(), "quillomast, " + row.token);
    else
      EXPECT_EQ(value.error(), "invalid local sidecar token");
  }
  const auto options = sidecar_socket_options("quillomast, t", std::chrono::seconds(20));
  ASSERT_EQ(options.headers.size(), 1u);
  EXPECT_EQ(options.headers[0].first, "Sec-WebSocket-Protocol");
  EXPECT_EQ(options.headers[0].second, "quillomast, t");
  // The frame limit equals the message limit, so a message of the full 16 MiB may arrive in a
  // single frame.
  EXPECT_EQ(options.max_message, 16u * 1024 * 1024);
  EXPECT_EQ(options.max_frame, 16u * 1024 * 1024);
  EXPECT_EQ(options.write_buffer, 128u * 1024);
  EXPECT_EQ(options.max_write_buffer, 32u * 1024 * 1024);
  EXPECT_EQ(options.connect_limit, std::chrono::seconds(20));
}

TEST(SidecarWire, ReadyAndDesktopMessages) {
  EXPECT_TRUE(check_ready_message(R"({"type":"ready","data":{}})").ok());
  // Two errors are kept apart: valid JSON that is not a ready message means the helper did not
  // become ready, while text that does not parse is an invalid event.
  EXPECT_EQ(check_ready_message(R"({"type":"turn_start"})").error(),
            "local sidecar did not become ready");
  EXPECT_EQ(check_ready_message("[1]").error(), "local sidecar did not become ready");
  EXPECT_EQ(check_ready_message("ready").error(), "invalid local sidecar ready event");

  // These comparisons are on exact text, so they also fix the order of the keys, which is
  // alphabetical, and the escaping of quotes and line feeds.
  EXPECT_EQ(user_message_wire("say \"hi\"\n"), R"({"text":"say \"hi\"\n","type":"user_message"})");
  EXPECT_EQ(interrupt_wire(), R"({"type":"interrupt"})");
  EXPECT_EQ(approval_wire(true), R"({"decision":"once","type":"approval"})");
  // An empty answer is still written as an answer, with its key present.
  EXPECT_EQ(question_response_wire(""), R"({"answer":"","type":"question_response"})");
  EXPECT_EQ(
      plan_response_wire(false, "The response expired."),
      R"({"approved":false,"feedback":"The response expired.","mode":"interactive","type":"plan_response"})");
  EXPECT_EQ(directory_response_wire(false, "", false),
            R"({"granted":false,"path":"","type":"directory_response","writable":false})");
}

}  // namespace
