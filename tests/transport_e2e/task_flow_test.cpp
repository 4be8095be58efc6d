/*
 * Runs phone tasks end to end: a phone process sends commands through the relay to the desktop's
 * router, whose turns run against a scripted agent server, and the results come back as lines the
 * phone prints. The tests compare three views of a task: the phone's summary and events, the
 * messages the agent server received, and the desktop's own record. To show that something did not
 * happen, several tests run a further task to its end first, so that the earlier command has had
 * its turn. Fixtures derived from TaskFlow shorten time limits before the host starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <set>

#include "support/phone_tasks.hpp"
#include "support/task_session.hpp"
#include "tenvora_remote/service/snapshot.hpp"
#include "tenvora_remote/state/state_codec.hpp"

namespace transport_e2e {
namespace {

namespace json = boost::json;

// Turns a JSON array of strings into a vector, so one EXPECT_EQ compares length, order and
// contents together.
std::vector<std::string> strings(const json::value& list) {
  std::vector<std::string> out;
  for (const auto& v : list.as_array()) out.emplace_back(v.as_string());
  return out;
}

// gtest constructs the fixture anew for each test, so `host` and its recorded messages do not
// carry over. Derived fixtures hand their timing and publish limits to the constructor, because
// the options are adjusted while `host` is being built.
class TaskFlow : public ::testing::Test {
 protected:
  using Timing = std::function<void(tenvora_remote_transport::TransportTiming&)>;
  // The lambda given to the host refers to these arguments by reference, so it may only run during
  // construction.
  explicit TaskFlow(const Timing& timing = {},
                    const std::optional<tenvora_remote::artifact::PublishLimits>& limits = {})
      : host([&](auto& options) {
          // The default `timing` is an empty function, and calling one would throw.
          if (timing) timing(options.timing);
          with_phone_tasks(options, limits);
        }) {}

  // A command sent before the phone is connected would test the connection as well as the task. A
  // fatal failure here makes gtest skip the test body.
  void SetUp() override {
    ASSERT_FALSE(
        host.phone().wait_for([](const json::value& l) { return has(l, "connected"); }).is_null())
        << host.phone().transcript();
  }

  // The agent-server sessions opened so far.
  std::vector<std::string> sessions() {
    // A socket path that is not a session path adds an empty string, so it still counts in the
    // size checks.
    std::vector<std::string> out;
    for (const auto& path : host.agent().socket_opens()) out.push_back(session_of_path(path));
    return out;
  }

  // Protected rather than private, since the test bodies are subclasses of the fixture and use it
  // directly.
  E2eHost host;
};

// A turn streamed back: deltas joined into the said text, the completed message, a tool pair
// with its input and outcome, one completion, busy before and online after; a second
// "task.create" of the same task starts nothing.
TEST_F(TaskFlow, TaskRunsOnTheSidecarAndStreamsBack) {
  // One spoken step and one tool step; the checks below expect the said text as a single message
  // and the tool as a single entry holding both its start and its outcome.
  host.agent().script(R"({"steps":[
      {"say":"Three words here"},
      {"tool":"read_file","arguments":{"path":"notes.txt"},"result":"the notes"}]})");
  TaskSession task(host, "task-stream-1");
  task.start("Summarise my notes");
  const auto done = task.wait_terminal();
  ASSERT_FALSE(done.is_null()) << host.phone().transcript();

  EXPECT_EQ(done.at("terminal").at("type"), "task.completed");
  EXPECT_EQ(done.at("text"), "Three words here");
  EXPECT_EQ(strings(done.at("messages")), std::vector<std::string>{"Three words here"});
  ASSERT_EQ(done.at("tools").as_array().size(), 1u) << json::serialize(done);
  const auto& tool = done.at("tools").at(0);
  EXPECT_EQ(tool.at("tool_name"), "read_file");
  EXPECT_TRUE(tool.at("started").as_bool());
  EXPECT_TRUE(tool.at("completed").as_bool());
  EXPECT_TRUE(tool.at("succeeded").as_bool());
  EXPECT_NE(json::serialize(tool.at("input_json")).find("notes.txt"), std::string::npos);
  EXPECT_TRUE(done.at("issues").as_array().empty()) << json::serialize(done.at("issues"));

  const auto opened = sessions();
  ASSERT_EQ(opened.size(), 1u);
  // The prefix "remote_" has 7 characters, which leaves 22 for the rest of the 29.
  EXPECT_EQ(opened[0].rfind("remote_", 0), 0u) << opened[0];
  EXPECT_EQ(opened[0].size(), 29u) << opened[0];
  const auto prompts = host.agent().socket_messages("user_message");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(json::serialize(prompts[0]).find("Summarise my notes"), std::string::npos);

  // Busy before the task's first event, online after its end (by the order the phone printed).
  const auto index_of = [&](const std::function<bool(const json::value&)>& match, bool last) {
    // Gives the position of the first matching event, or of the latest one when `last` is true.
    // Lines are only ever appended, so a position found in one call still names the same line in a
    // later copy.
    const auto lines = host.phone().lines();
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (has(lines[i], "event") && match(lines[i].at("event")) && (last || !at)) at = i;
    return at;
  };
  // Presence events belong to the session "device", not to a task. The returned lambda keeps just
  // a pointer, so `type` must be a string literal or live as long.
  const auto presence_of = [](const char* type) {
    return [type](const json::value& e) {
      return e.at("session_id") == "device" && e.at("type") == type;
    };
  };
  // Payloads differ by event type, so the kind and the key are checked before at(), which throws
  // on a missing key.
  const auto of_task = [](const json::value& e) {
    const auto* p = e.at("payload").if_object();
    return p && p->contains("task_id") && p->at("task_id") == "task-stream-1";
  };
  const auto is_end = [&](const json::value& e) {
    return of_task(e) && e.at("type") == "task.completed";
  };
  ASSERT_TRUE(remote_test::eventually([&] {
    const auto online = index_of(presence_of("device.online"), true);
    const auto end = index_of(is_end, false);
    return online && end && *online > *end;
  })) << host.phone().transcript();
  // The phone's views are refreshed after the end and before "device.online".
  const auto refresh_of = [](const char* type) {
    // A refresh caused by the task's end carries the task id as its request id and an empty
    // cursor, which tells it from a snapshot the phone asked for under another id.
    return [type](const json::value& e) {
      const auto* p = e.at("payload").if_object();
      return e.at("type") == type && p && p->contains("request_id") &&
             p->at("request_id") == "task-stream-1" && p->at("requested_cursor") == "";
    };
  };
  const auto snapshot_at = index_of(refresh_of("conversation.snapshot"), false);
  const auto list_at = index_of(refresh_of("conversation.list.snapshot"), false);
  // The positions are optionals and are dereferenced below, so a missing event must stop the test
  // here.
  ASSERT_TRUE(snapshot_at && list_at) << host.phone().transcript();
  EXPECT_LT(*index_of(is_end, false), *snapshot_at);
  EXPECT_LT(*snapshot_at, *list_at);
  // With the two checks above this fixes the whole order: end, conversation snapshot, conversation
  // list, online.
  EXPECT_LT(*list_at, *index_of(presence_of("device.online"), true));
  const auto printed = host.phone().lines();
  const auto& refreshed = printed[*snapshot_at].at("event").at("payload");
  // The refreshed conversation must be the one session the agent server opened, which ties the
  // phone's view to the turn that ran.
  EXPECT_EQ(refreshed.at("conversation_id"), json::value(opened[0]));
  EXPECT_NE(json::serialize(refreshed.at("messages_json")).find("Three words here"),
            std::string::npos)
      << json::serialize(refreshed);
  // The first busy and the first task event are compared here, unlike the online check, which
  // needs the last.
  const auto busy = index_of(presence_of("device.busy"), false);
  const auto first = index_of(of_task, false);
  ASSERT_TRUE(busy && first) << host.phone().transcript();
  EXPECT_LT(*busy, *first);
  const auto record = host.record("task-stream-1");
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(record->completed);
  EXPECT_EQ(record->local_session_id, opened[0]);
  const auto snapshot = host.service()->snapshot();
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(snapshot->devices.back().status, tenvora_remote::RemoteDeviceStatus::Online);

  // Once more, ended: nothing starts. The next task shows the repeat was handled first.
  const auto before = task.events().size();
  task.start("Summarise my notes");
  TaskSession next(host, "task-stream-2");
  next.start("Next one");
  ASSERT_FALSE(next.wait_terminal().is_null()) << host.phone().transcript();
  EXPECT_EQ(task.events().size(), before);
  // One message came from the first task and one from the next; a repeat that had started a turn
  // would make three.
  EXPECT_EQ(host.agent().socket_messages("user_message").size(), 2u);
}

// A file the turn wrote goes to the phone through the relay, sealed, before the completion; the
// relay holds an upload of the sealed size for the grant the desktop took.
TEST_F(TaskFlow, AFileTheTurnWroteReachesThePhoneBeforeTheEnd) {
  // These are the bytes the scripted step writes: in the raw string the \n is a JSON escape, here
  // it is a real newline. That makes 25 bytes, and the offer must name this size rather than the
  // sealed one.
  const std::string content = "quarterly figures, final\n";
  host.agent().script(R"({"steps":[
      {"say":"Wrote the report"},
      {"file":{"path":"report.md","content":"quarterly figures, final\n"}}]})");
  TaskSession task(host, "task-file-1");
  task.start("Write the report");
  const auto done = task.wait_terminal();
  ASSERT_FALSE(done.is_null()) << host.phone().transcript();
  EXPECT_EQ(done.at("terminal").at("type"), "task.completed") << json::serialize(done);
  EXPECT_TRUE(done.at("issues").as_array().empty()) << json::serialize(done.at("issues"));

  // Exactly one offer is expected, already part of the summary printed with the terminal event.
  const auto& artifacts = done.at("artifacts").as_array();
  ASSERT_EQ(artifacts.size(), 1u) << json::serialize(done);
  const auto& offer = artifacts[0].as_object();
  EXPECT_EQ(offer.at("task_id"), "task-file-1");
  EXPECT_EQ(offer.at("file_name"), "report.md");
  EXPECT_EQ(offer.at("media_type"), "text/markdown");
  EXPECT_EQ(offer.at("size").to_number<std::uint64_t>(), content.size());
  EXPECT_EQ(offer.at("download_url").as_string(), E2eHost::relay().origin() + "/v1/artifacts");

  // The relay saw one grant, for this artifact, and then its upload.
  const auto requests =
      E2eHost::relay().control(host.app(), "GET", "/__control/requests").at("requests");
  // Keeps the artifact calls in the relay's order as "METHOD path". Comparing the whole list also
  // rules out a second grant, a repeated upload or an upload before its grant.
  std::vector<std::string> calls;
  for (const auto& r : requests.as_array()) {
    const std::string path(r.at("path").as_string());
    if (path.starts_with("/v1/artifacts"))
      calls.push_back(std::string(r.at("method").as_string()) + " " + path);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"POST /v1/artifacts/grants", "PUT /v1/artifacts"}));
}

// Publishing that hangs (the relay stops reading an upload) gives up within its limits: the task
// still ends with "task.completed", and no offer reaches the phone.
class HangingPublish : public TaskFlow {
 protected:
  // The limits are 2 s, 300 ms and 300 ms, far below the 20 s that wait_terminal() allows, so a
  // publisher that gives up in time still lets the task end within the wait.
  HangingPublish()
      : TaskFlow({}, tenvora_remote::artifact::PublishLimits{std::chrono::milliseconds(2'000),
                                                             std::chrono::milliseconds(300),
                                                             std::chrono::milliseconds(300)}) {}
};

// The fault is set before the task starts, so the very first upload already stalls. The completed
// end, the empty artifact list and the empty issue list together show that a failed publish stays
// invisible to the phone.
TEST_F(HangingPublish, TheTaskStillCompletes) {
  E2eHost::relay().faults(host.app(), R"({"upload.stall":true})");
  host.agent().script(R"({"steps":[
      {"say":"Wrote the report"},
      {"file":{"path":"report.md","content":"figures"}}]})");
  TaskSession task(host, "task-stalled-1");
  task.start("Write the report");
  const auto done = task.wait_terminal();
  ASSERT_FALSE(done.is_null()) << host.phone().transcript();
  EXPECT_EQ(done.at("terminal").at("type"), "task.completed") << json::serialize(done);
  EXPECT_TRUE(done.at("artifacts").as_array().empty()) << json::serialize(done);
  EXPECT_TRUE(done.at("issues").as_array().empty()) << json::serialize(done.at("issues"));
  // The upload was reached, so it was the stall that was given up on.
  const auto requests =
      E2eHost::relay().control(host.app(), "GET", "/__control/requests").at("requests");
  // Without this the test would also pass if publishing had failed earlier, for example while
  // taking the grant.
  EXPECT_TRUE(std::any_of(requests.as_array().begin(), requests.as_array().end(),
                          [](const json::value& r) {
                            return r.at("method") == "PUT" && r.at("path") == "/v1/artifacts";
                          }))
      << json::serialize(requests);
}

// A live task started again: still one turn on the agent server and one terminal event.
TEST_F(TaskFlow, RepeatedStartOfALiveTaskSendsNothing) {
  // The 400 ms pause between the two spoken parts keeps the turn open while the second start is
  // sent.
  host.agent().script(R"({"steps":[{"say":"slow"},{"delay_ms":400},{"say":"done"}]})");
  TaskSession task(host, "task-live-1");
  task.start("once");
  // The first delta proves that the turn is running; a repeat sent earlier might arrive before the
  // task is live.
  ASSERT_FALSE(task.wait_event("message.delta").is_null()) << host.phone().transcript();
  task.start("once");
  const auto done = task.wait_terminal();
  ASSERT_FALSE(done.is_null()) << host.phone().transcript();
  EXPECT_EQ(done.at("terminal").at("type"), "task.completed");
  // One prompt and one opened session: the repeat neither joined the running session with a second
  // message nor opened another.
  EXPECT_EQ(host.agent().socket_messages("user_message").size(), 1u);
  EXPECT_EQ(sessions().size(), 1u);
  EXPECT_TRUE(done.at("issues").as_array().empty()) << json::serialize(done.at("issues"));
}

// Each kind of prompt, answered twice by the phone, reaches the agent server once, and the turn
// goes on to its end.
struct TaskPromptCase {
  std::string name;
  std::string step;         // the scripted step that asks
  std::string event;        // the phone's prompt event
  std::string command;      // the phone's answer command
  std::string args;         // its arguments beside the task id
  std::string answer_type;  // the socket message the agent server gets
  std::string expect;       // fields of that message, as JSON
};

// TaskFlow already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PromptAnswers : public TaskFlow, public ::testing::WithParamInterface<TaskPromptCase> {};

TEST_P(PromptAnswers, ReachTheSidecarExactlyOnce) {
  const auto& c = GetParam();
  // The case's step is placed before a spoken one. For "question" the script is
  // {"steps":[{"question":"Which colour?"},{"say":"after the answer"}]}, so the final text shows
  // that the turn got past the prompt.
  host.agent().script(R"({"steps":[)" + c.step + R"(,{"say":"after the answer"}]})");
  TaskSession task(host, "task-prompt-" + c.name);
  task.start("ask me");
  const auto asked = task.wait_event(c.event);
  ASSERT_FALSE(asked.is_null()) << host.phone().transcript();
  EXPECT_GT(asked.at("payload").at("expires_at").to_number<double>(), 0);
  // The prompt was on the task's record before it went out.
  const auto record = host.record(task.id());
  ASSERT_TRUE(record.has_value());
  // Approvals and other prompts are kept apart: an approval has "approval_id" in its payload and
  // pending_approval_id in the record, while questions, plans and folder requests use "request_id"
  // and pending_interaction_id.
  const bool approval = c.event == "approval.required";
  const auto& pending = approval ? record->pending_approval_id : record->pending_interaction_id;
  const auto& id = asked.at("payload").at(approval ? "approval_id" : "request_id");
  ASSERT_TRUE(pending.has_value()) << json::serialize(asked);
  // The phone's answer is matched to the prompt by id, so the id it was shown must be the one the
  // desktop has stored.
  EXPECT_EQ(*pending, id.as_string().c_str());

  auto args = json::parse(c.args).as_object();
  // The phone repeats the answer, while the check below still demands a single message at the
  // agent server.
  args["times"] = 2;
  task.command(c.command, args);
  const auto done = task.wait_terminal();
  ASSERT_FALSE(done.is_null()) << host.phone().transcript();
  EXPECT_EQ(done.at("terminal").at("type"), "task.completed") << json::serialize(done);
  EXPECT_EQ(done.at("text"), "after the answer");

  const auto answers = host.agent().socket_messages(c.answer_type);
  ASSERT_EQ(answers.size(), 1u) << c.answer_type;
  const auto expected = json::parse(c.expect);
  // Only the listed fields are compared, so the message may carry others, such as ids that differ
  // from run to run. For "approve" the single field checked is a "decision" of "once".
  for (const auto& [key, value] : expected.as_object()) {
    const auto* found = answers[0].as_object().if_contains(key);
    ASSERT_NE(found, nullptr) << key << " in " << json::serialize(answers[0]);
    EXPECT_EQ(*found, value) << key << " in " << json::serialize(answers[0]);
  }
  EXPECT_TRUE(done.at("issues").as_array().empty()) << json::serialize(done.at("issues"));
}

// The case name becomes part of both the gtest name and the task id, so it must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PromptAnswers,
    ::testing::Values(
        TaskPromptCase{"approve", R"({"tool":"run","arguments":{"cmd":"ls"},"permission":true})",
                       "approval.required", "approve", "{}", "approval", R"({"decision":"once"})"},
        TaskPromptCase{"reject", R"({"tool":"run","arguments":{"cmd":"rm"},"permission":true})",
                       "approval.required", "reject", "{}", "approval", R"({"decision":"deny"})"},
        TaskPromptCase{"question", R"({"question":"Which colour?"})", "question.requested",
                       "question", R"({"answer":"Teal"})", "question_response",
                       R"({"answer":"Teal"})"},
        TaskPromptCase{"plan", R"({"plan":"1. look\n2. act"})", "plan.proposed", "plan",
                       R"({"approved":true})", "plan_response", R"({"approved":true})"},
        TaskPromptCase{
            "folder_refused",
            R"({"directory":{"reason":"Needs docs","path":"/home/dev/docs","writable":true}})",
            "directory.requested", "folder", R"({"granted":false})", "directory_response",
            R"({"granted":false,"path":"","writable":false})"}),
    [](const auto& info) { return info.param.name; });

// A cancel interrupts the turn once and ends the task once, as cancelled.
TEST_F(TaskFlow, CancelInterruptsOnceAndFailsOnce) {
  // The 15 s pause is shorter than the 20 s wait for the terminal event. If the cancel had no
  // effect, the turn would run on and the test would fail on a completed end instead of on a
  // missing one.
  host.agent().script(R"({"steps":[{"say":"working"},{"delay_ms":15000},{"say":"never"}]})");
  TaskSession task(host, "task-cancel-1");
  task.start("long job");
  // Waiting for the first delta makes sure that a running turn is cancelled, not a task still
  // being set up.
  ASSERT_FALSE(task.wait_event("message.delta").is_null()) << host.phone().transcript();
  task.command("cancel", {});
  const auto done = task.wait_terminal();
  ASSERT_FALSE(done.is_null()) << host.phone().transcript();
  EXPECT_EQ(done.at("terminal").at("type"), "task.failed");
  EXPECT_EQ(done.at("terminal").at("error_code"), "task_cancelled");
  EXPECT_EQ(host.agent().socket_messages("interrupt").size(), 1u);
  // A later task shows nothing more came for this one.
  TaskSession next(host, "task-cancel-2");
  next.start("after");
  ASSERT_FALSE(next.wait_terminal().is_null()) << host.phone().transcript();
  const auto types = task.event_types();
  // Counted only after the second task has ended, so a late second end of the cancelled task would
  // show up here.
  EXPECT_EQ(std::count(types.begin(), types.end(), "task.failed"), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), "task.completed"), 0);
  EXPECT_TRUE(task.summary().at("issues").as_array().empty());
}

// Ways the agent server fails a turn, each ending the task once with its code and message.
struct FailureCase {
  std::string name;
  std::string faults;  // agent-server faults, or empty
  std::string script;  // the turn, or empty for the default turn
  std::string code;
  std::string message;
};

// Combines the common fixture with the table's rows, so that each row runs with its own host.
class SidecarFailures : public TaskFlow, public ::testing::WithParamInterface<FailureCase> {
 protected:
  // The short limit holds for the whole test, including the task that runs after the failure,
  // whose session must therefore become ready within 300 ms too.
  SidecarFailures()
      : TaskFlow([](tenvora_remote_transport::TransportTiming& timing) {
          // A missing first message is given up on quickly.
          timing.sidecar_ready_limit = std::chrono::milliseconds(300);
        }) {}
};

TEST_P(SidecarFailures, EndTheTaskOnceWithItsCode) {
  const auto& c = GetParam();
  // An empty string leaves the agent server's default in place, so a row can set a fault, a
  // scripted turn or both.
  if (!c.faults.empty()) host.agent().faults(c.faults);
  if (!c.script.empty()) host.agent().script(c.script);
  TaskSession task(host, "task-fail-" + c.name);
  task.start("will fail");
  const auto done = task.wait_terminal();
  ASSERT_FALSE(done.is_null()) << host.phone().transcript();
  EXPECT_EQ(done.at("terminal").at("type"), "task.failed");
  EXPECT_EQ(done.at("terminal").at("error_code"), c.code.c_str());
  EXPECT_EQ(done.at("terminal").at("safe_message"), c.message.c_str());
  // Resets both kinds of fault, whichever the row had set, before the second task. For rows with a
  // script, the second task completes only because a script does not carry over to the next turn.
  host.agent().faults(R"({"refuse_sockets":false,"session_socket":null})");
  TaskSession next(host, "task-after-" + c.name);
  next.start("after");
  const auto after = next.wait_terminal();
  ASSERT_FALSE(after.is_null()) << host.phone().transcript();
  // The failure must not outlast its task: the same desktop and phone then complete another one.
  EXPECT_EQ(after.at("terminal").at("type"), "task.completed");
  const auto types = task.event_types();
  EXPECT_EQ(std::count(types.begin(), types.end(), "task.failed"), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), "task.completed"), 0);
  EXPECT_TRUE(task.summary().at("issues").as_array().empty());
}

// Two messages tell the failures apart. "could not continue" stands for a session that was
// refused, began wrongly or was cut off, while "failed" stands for an error or rejection that the
// agent server itself reported. All six rows share one error code.
INSTANTIATE_TEST_SUITE_P(
    Table, SidecarFailures,
    ::testing::Values(
        FailureCase{"refused", R"({"refuse_sockets":true})", "", "local_runtime_failed",
                    "The desktop task could not continue."},
        FailureCase{"no_first_message", R"({"session_socket":{"ready":"missing"}})", "",
                    "local_runtime_failed", "The desktop task could not continue."},
        FailureCase{"other_first_message",
                    R"({"session_socket":{"ready":{"json":{"type":"turn_start","data":{}}}}})", "",
                    "local_runtime_failed", "The desktop task could not continue."},
        FailureCase{"closed_mid_turn", "",
                    R"({"steps":[{"say":"part"},{"drop":true},{"delay_ms":3000}]})",
                    "local_runtime_failed", "The desktop task could not continue."},
        FailureCase{"error", "", R"({"steps":[{"error":"model exploded"}]})",
                    "local_runtime_failed", "The desktop task failed."},
        FailureCase{"input_rejected", "",
                    R"({"steps":[{"send":{"type":"input_rejected","data":{}}}]})",
                    "local_runtime_failed", "The desktop task failed."}),
    [](const auto& info) { return info.param.name; });

// The phone's description is stored as sent, a platform the state file does not admit as
// "unknown", and the file still loads.
TEST_F(TaskFlow, DeviceMetadataIsStoredAndTheFileStillLoads) {
  // `stored` is what the state must hold after `platform` was sent; only "windows" is changed, to
  // "unknown".
  struct Row {
    std::string platform;
    std::string stored;
  };
  const std::vector<Row> rows = {{"android", "android"}, {"windows", "unknown"}, {"ios", "ios"}};
  for (const auto& row : rows) {
    // The row's index makes the version unique: 3.1.0, 3.1.1 and 3.1.2. Waiting for it below
    // cannot be satisfied by the previous row's metadata.
    const std::string version = "3.1." + std::to_string(&row - rows.data());
    host.phone().send(json::object{
        {"device", json::object{{"type", "device.metadata"},
                                {"payload", json::object{{"device_name", "Pocket " + row.platform},
                                                         {"platform", row.platform},
                                                         {"app_version", version}}}}}});
    // The send returns before the desktop has handled the event, so the test polls until this
    // row's version is stored and only then reads the other fields.
    ASSERT_TRUE(remote_test::eventually([&] { return host.device().app_version == version; }))
        << row.platform << "\n"
        << host.phone().transcript();
    const auto device = host.device();
    EXPECT_EQ(device.platform, row.stored);
    EXPECT_EQ(device.name, "Pocket " + row.platform);
    const auto snapshot = host.service()->snapshot();
    ASSERT_TRUE(snapshot.ok());
    // The name is looked for in the serialized snapshot, which shows that it survives the
    // conversion to JSON.
    EXPECT_NE(json::serialize(tenvora_remote::to_json(*snapshot)).find("Pocket " + row.platform),
              std::string::npos);
    // Decodes the file from disk apart from the running service. The result has two layers,
    // whether decoding succeeded and whether there is a state at all, hence the two checks and the
    // double dereference.
    auto loaded = tenvora_remote::decode_state(remote_test::read_text(host.state_file()));
    ASSERT_TRUE(loaded.ok()) << row.platform << ": " << loaded.error();
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ((*loaded)->devices.back().platform, row.stored);
  }
}

// An answer naming another prompt while one waits delivers nothing; the right one still gets
// through, once.
TEST_F(TaskFlow, AnswerForAnotherPromptDeliversNothing) {
  // The tool step asks for permission and the turn can speak "ran" only after it, so completion
  // depends on an accepted approval.
  host.agent().script(
      R"({"steps":[{"tool":"run","arguments":{"cmd":"ls"},"permission":true},{"say":"ran"}]})");
  TaskSession task(host, "task-other-answer");
  task.start("run it");
  ASSERT_FALSE(task.wait_event("approval.required").is_null()) << host.phone().transcript();
  // The stray answer goes first, while the prompt is known to be open. The second command names no
  // approval id of its own.
  task.command("approve", json::object{{"approval_id", "not-the-pending-one"}});
  task.command("approve", {});
  const auto done = task.wait_terminal();
  ASSERT_FALSE(done.is_null()) << host.phone().transcript();
  EXPECT_EQ(done.at("terminal").at("type"), "task.completed");
  const auto answers = host.agent().socket_messages("approval");
  // Three commands' worth of traffic, one start and two approvals, may leave just one approval on
  // the socket.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].at("decision"), "once");
}

// An unanswered prompt gets its fail-safe on the agent-server socket once it expires, and the
// phone's answer after that changes nothing.
struct ExpiryCase {
  // Used in both task ids and in the gtest name, so it must be unique among the rows.
  std::string name;
  std::string step;
  std::string event;
  // The answer sent too late, after the task has ended.
  std::string command;
  std::string args;
  std::string answer_type;
  std::string fail_safe;  // fields of the fail-safe message, as JSON
};

class PromptExpiry : public TaskFlow, public ::testing::WithParamInterface<ExpiryCase> {
 protected:
  // Both values are far below the 20 s wait for the terminal event, so a prompt can run out and
  // the turn finish while the test is still waiting.
  PromptExpiry()
      : TaskFlow([](tenvora_remote_transport::TransportTiming& timing) {
          timing.prompt_expiry = std::chrono::milliseconds(400);
          timing.expiry_tick = std::chrono::milliseconds(50);
        }) {}
};

// Nothing is answered before the first terminal event, so the turn can reach "went on" only
// through the fail-safe.
TEST_P(PromptExpiry, FailSafeOnceAndLateAnswerIgnored) {
  const auto& c = GetParam();
  host.agent().script(R"({"steps":[)" + c.step + R"(,{"say":"went on"}]})");
  TaskSession task(host, "task-expiry-" + c.name);
  task.start("ask and wait");
  const auto done = task.wait_terminal();
  ASSERT_FALSE(done.is_null()) << host.phone().transcript();
  EXPECT_EQ(done.at("terminal").at("type"), "task.completed") << json::serialize(done);
  EXPECT_EQ(done.at("text"), "went on");
  ASSERT_EQ(done.at("prompts").as_array().size(), 1u);
  // Taken before the late answer, as the baseline for the last check.
  const auto types = task.event_types();
  EXPECT_EQ(std::count(types.begin(), types.end(), c.event), 1);

  auto late = json::parse(c.args).as_object();
  late["late"] = true;
  task.command(c.command, late);
  // The late answer is sent before this task, and its end marks the point where the answer's
  // effects are checked.
  TaskSession next(host, "task-expiry-next-" + c.name);
  next.start("after");
  ASSERT_FALSE(next.wait_terminal().is_null()) << host.phone().transcript();

  const auto answers = host.agent().socket_messages(c.answer_type);
  // One message in total: the fail-safe was sent once and the late answer added none. The fields
  // then show that it was the fail-safe.
  ASSERT_EQ(answers.size(), 1u) << c.answer_type;
  const auto expected = json::parse(c.fail_safe);
  for (const auto& [key, value] : expected.as_object()) {
    const auto* found = answers[0].as_object().if_contains(key);
    ASSERT_NE(found, nullptr) << key << " in " << json::serialize(answers[0]);
    EXPECT_EQ(*found, value) << key << " in " << json::serialize(answers[0]);
  }
  // No event, not even an error, may reach the phone for the ended task because of the late
  // answer.
  EXPECT_EQ(task.event_types().size(), types.size());
}

// Each late answer is the opposite of the fail-safe: approve against "deny", "Teal" against an
// empty answer, true against false. A late answer that got through could therefore not pass for
// the expected message.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PromptExpiry,
    ::testing::Values(
        ExpiryCase{"approval", R"({"tool":"run","arguments":{"cmd":"ls"},"permission":true})",
                   "approval.required", "approve", "{}", "approval", R"({"decision":"deny"})"},
        ExpiryCase{"question", R"({"question":"Which colour?"})", "question.requested", "question",
                   R"({"answer":"Teal"})", "question_response", R"({"answer":""})"},
        ExpiryCase{"plan", R"({"plan":"1. look"})", "plan.proposed", "plan", R"({"approved":true})",
                   "plan_response", R"({"approved":false})"},
        ExpiryCase{
            "folder",
            R"({"directory":{"reason":"Needs docs","path":"/home/dev/docs","writable":true}})",
            "directory.requested", "folder", R"({"granted":true})", "directory_response",
            R"({"granted":false,"path":"","writable":false})"}),
    [](const auto& info) { return info.param.name; });

// With four live jobs a fifth task is refused as busy and leaves no record; once they end, the
// next task runs.
TEST_F(TaskFlow, FifthLiveTaskIsRefusedAsBusy) {
  // Four is the number of jobs that may be live at once; the loop fills these places one at a
  // time.
  std::vector<std::unique_ptr<TaskSession>> live;
  for (int i = 0; i < 4; ++i) {
    // The script is set anew for each task, and the wait for its first delta ends the loop step,
    // so each turn has begun before the next script is set. The 20 s pause keeps all four live
    // while the fifth is tried.
    host.agent().script(R"({"steps":[{"say":"working"},{"delay_ms":20000}]})");
    live.push_back(std::make_unique<TaskSession>(host, "task-live-" + std::to_string(i)));
    live.back()->start("long");
    ASSERT_FALSE(live.back()->wait_event("message.delta").is_null()) << host.phone().transcript();
  }
  TaskSession fifth(host, "task-fifth");
  fifth.start("one too many");
  const auto refused = fifth.wait_terminal();
  ASSERT_FALSE(refused.is_null()) << host.phone().transcript();
  EXPECT_EQ(refused.at("terminal").at("type"), "task.failed");
  EXPECT_EQ(refused.at("terminal").at("error_code"), "desktop_busy");
  EXPECT_EQ(refused.at("terminal").at("safe_message"),
            "The desktop is already running several remote tasks.");
  // The refusal comes before anything is stored, so the refused id is not remembered as a task.
  EXPECT_FALSE(host.record("task-fifth").has_value());
  // Only the four live tasks reached the agent server.
  EXPECT_EQ(host.agent().socket_messages("user_message").size(), 4u);

  // All cancels are sent before the first wait, so the jobs wind down together. Every end is
  // awaited before the next task starts, since one still live could make the desktop busy again.
  for (auto& task : live) task->command("cancel", {});
  for (auto& task : live) {
    const auto done = task->wait_terminal();
    ASSERT_FALSE(done.is_null()) << host.phone().transcript();
    EXPECT_EQ(done.at("terminal").at("error_code"), "task_cancelled");
  }
  TaskSession after(host, "task-after-busy");
  after.start("now there is room");
  const auto done = after.wait_terminal();
  ASSERT_FALSE(done.is_null()) << host.phone().transcript();
  EXPECT_EQ(done.at("terminal").at("type"), "task.completed");
}

// A cancel of a task that is no longer live interrupts nothing, and the phone's next event gets
// through.
TEST_F(TaskFlow, CancelOfAnEndedTaskChangesNothing) {
  // No script is set, so the agent server plays its default turn.
  TaskSession task(host, "task-ended-cancel");
  task.start("quick");
  const auto done = task.wait_terminal();
  ASSERT_FALSE(done.is_null()) << host.phone().transcript();
  EXPECT_EQ(done.at("terminal").at("type"), "task.completed");
  // Sent after the terminal event was printed, so the task is certain to have ended.
  task.command("cancel", {});
  TaskSession next(host, "task-ended-cancel-next");
  next.start("next");
  const auto after = next.wait_terminal();
  ASSERT_FALSE(after.is_null()) << host.phone().transcript();
  EXPECT_EQ(after.at("terminal").at("type"), "task.completed");
  // Checked after the next task's end, so an interrupt caused by the cancel would have been
  // recorded by now.
  EXPECT_TRUE(host.agent().socket_messages("interrupt").empty());
  const auto types = task.event_types();
  EXPECT_EQ(std::count(types.begin(), types.end(), "task.failed"), 0);
  // The stored record must still say completed: the cancel may not turn a finished task into a
  // failed one.
  ASSERT_TRUE(host.record("task-ended-cancel").has_value());
  EXPECT_TRUE(host.record("task-ended-cancel")->completed);
}

// The phone's presence events mark the device in the desktop's snapshot, in order; a revocation
// of another key changes nothing, one of the phone's own key marks it disconnected.
TEST_F(TaskFlow, PresenceEventsMarkTheDevice) {
  using Status = tenvora_remote::RemoteDeviceStatus;
  const auto own_key = host.device().peer_key_id;
  auto other_key = own_key;
  // Changes the first character only, so the other key has the same length and form but is never
  // equal: 'A' becomes 'B', anything else becomes 'A'.
  other_key[0] = other_key[0] == 'A' ? 'B' : 'A';
  struct Row {
    std::string type;
    json::object payload;
    Status status;
  };
  // The order matters, since each row starts from the status the one before it left. The fourth
  // row returns the device to Online, so the foreign revocation can be seen to change nothing and
  // the phone's own one to cause the final Offline.
  const std::vector<Row> rows = {
      {"device.busy", {}, Status::Busy},
      {"device.online", {}, Status::Online},
      {"device.offline", {}, Status::Offline},
      {"device.online", {}, Status::Online},
      {"device.revoked",
       {{"revoked_role", "mobile"}, {"revoked_key_id", other_key}},
       Status::Online},
      {"device.revoked",
       {{"revoked_role", "mobile"}, {"revoked_key_id", own_key}},
       Status::Offline},
  };
  // Takes a new snapshot at each call; a kept one would not follow later events.
  const auto status = [&] {
    const auto snapshot = host.service()->snapshot();
    return snapshot.ok() ? snapshot->devices.back().status : Status::Offline;
  };
  for (const auto& row : rows) {
    // The phone answers with the sequence number it gave the frame, which lets the test wait for
    // exactly this event rather than for a status that may already hold.
    const auto queued = host.phone().ask(
        json::object{{"device", json::object{{"type", row.type}, {"payload", row.payload}}}},
        "queued");
    ASSERT_TRUE(queued.is_object()) << host.phone().transcript();
    const auto sequence = queued.at("sequence").to_number<std::uint64_t>();
    // The desktop counts the phone's frame once it has handled it.
    ASSERT_TRUE(remote_test::eventually([&] {
      // At least, not equal: with sequence 7 the check also passes if the count has already moved
      // on to 8.
      return host.device().last_incoming_sequence >= sequence;
    })) << row.type;
    EXPECT_EQ(status(), row.status) << row.type << " #" << (&row - rows.data());
  }
}

// Parallel calls of one tool, each asking permission: every prompt has its own id and each
// approval reaches the agent server once.
TEST_F(TaskFlow, ParallelApprovalsHaveTheirOwnIds) {
  // Both calls belong to one step, so two prompts may be open at the same time; "both ran" is
  // spoken after them.
  host.agent().script(R"({"steps":[{"parallel":{"tool":"run","permission":true,
      "calls":[{"cmd":"ls"},{"cmd":"pwd"}]}},{"say":"both ran"}]})");
  TaskSession task(host, "task-parallel");
  task.start("two at once");
  // Round n waits until n prompts in all have been printed and then approves one. wait_event()
  // would not do here, because it returns the first prompt again. Both prompts may already be
  // there in round 1, hence "at least".
  for (std::size_t n = 1; n <= 2; ++n) {
    ASSERT_TRUE(remote_test::eventually([&] {
      const auto types = task.event_types();
      return static_cast<std::size_t>(
                 std::count(types.begin(), types.end(), "approval.required")) >= n;
    })) << host.phone().transcript();
    task.command("approve", {});
  }
  const auto done = task.wait_terminal();
  ASSERT_FALSE(done.is_null()) << host.phone().transcript();
  EXPECT_EQ(done.at("terminal").at("type"), "task.completed") << json::serialize(done);
  // A set drops duplicates, so two prompts sharing an id would leave a size of 1.
  std::set<std::string> ids;
  for (const auto& p : done.at("prompts").as_array()) ids.emplace(p.at("id").as_string());
  EXPECT_EQ(ids.size(), 2u);
  const auto answers = host.agent().socket_messages("approval");
  // Two answers for two prompts: neither approval was lost and neither was sent twice.
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& a : answers) EXPECT_EQ(a.at("decision"), "once");
  EXPECT_TRUE(done.at("issues").as_array().empty()) << json::serialize(done.at("issues"));
}

}  // namespace
}  // namespace transport_e2e
