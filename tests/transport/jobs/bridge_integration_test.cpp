/*
 * Runs whole turns of the session bridge against a development agent server over real HTTP and
 * socket connections. A test first posts a script or faults to the server's control paths, then
 * starts the turn, waits for events, answers prompts through commands and checks the final result.
 * Some tests also read back the server's own record to see what reached it. The server is shared
 * by the suite, so its state is reset before each test and script or faults must be in place
 * before start().
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "bridge_fixture.hpp"
#include "framework/net/http_seam.hpp"
#include "support/dev_agent_server.hpp"
#include "tenvora_sidecar_client/bounded_read.hpp"

namespace bridge_test {
namespace {

namespace json = boost::json;
namespace protocol = tenvora_remote::protocol;
namespace sidecar_client = tenvora_sidecar_client;
using R = LocalInteractionResponse;

const std::string kToken(64, 'b');

// Keeps the events' order and skips other payload types, so an index into the result counts events
// of type T only.
template <typename T>
std::vector<T> payloads(const std::vector<protocol::RemoteEvent>& events) {
  std::vector<T> out;
  for (const auto& e : events)
    if (const auto* p = std::get_if<T>(&e.payload.value)) out.push_back(*p);
  return out;
}

// A turn on the development agent server over its real session socket.
class SessionBridgeOnSidecar : public BridgeFixture {
 protected:
  // Started once for the whole suite, so scripts, faults and records live on between tests until
  // they are reset.
  static void SetUpTestSuite() { agent_ = new artifact_test::DevAgentServer(kToken); }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }

  void SetUp() override {
    auto http = fw::net::make_http_seam();
    ASSERT_TRUE(http) << http.error();
    client_ = *http;
    // Needs client_, so the client is made first. The reset gives each test an empty record and no
    // script from the test before.
    control("POST", "/__control/reset", "");
    sidecar_url = agent_->ws_url();
    sidecar_token = kToken;
    // With no opening function supplied, the turn connects to the server's real socket, which the
    // "OPEN" entry in its record confirms.
    options.open = nullptr;
  }

  // Blocks until the server has answered, so a fault or script is in place when this returns. It
  // throws on a failed request because a gtest ASSERT cannot be used in a function that returns a
  // value. The reply is read up to 4 MiB (1 << 22 bytes).
  json::value control(const std::string& method, const std::string& path, const std::string& body) {
    fw::net::HttpRequest request;
    request.method = method;
    request.url = agent_->http_url() + path;
    request.headers = {{"x-quillomast-token", kToken}, {"content-type", "application/json"}};
    request.body = body;
    request.time_limit = std::chrono::seconds(10);
    auto response = run(client_->send(std::move(request)));
    if (!response) throw std::runtime_error("agent server control failed: " + path);
    auto text = run(sidecar_client::read_bounded(*response, 1 << 22));
    return json::parse(text.value());
  }

  // The socket messages the agent server got from this task's session.
  std::vector<json::value> socket_record(const std::string& method) {
    std::vector<json::value> out;
    const auto record = control("GET", "/__control/requests", "");
    for (const auto& r : record.at("requests").as_array()) {
      // The record also holds plain HTTP requests, so both the kind and the method are compared;
      // "OPEN" is the handshake and "MESSAGE" a message sent by the bridge.
      if (r.at("kind") == "ws" && r.at("method").as_string() == method) out.push_back(r);
    }
    return out;
  }

  // The answer path has consumed the prompt on the record before it hands the answer over.
  void consume_prompt() {
    // Clears the approval and the interaction fields together, so one helper serves both kinds of
    // prompt. It has to run before the command that carries the answer.
    change_record([](auto& t) {
      t.pending_approval_id.reset();
      t.pending_approval_expires_at_ms.reset();
      t.pending_interaction_id.reset();
      t.pending_interaction_kind.reset();
      t.pending_interaction_expires_at_ms.reset();
    });
  }

  static artifact_test::DevAgentServer* agent_;
  std::shared_ptr<fw::net::HttpSeam> client_;
};

artifact_test::DevAgentServer* SessionBridgeOnSidecar::agent_ = nullptr;

TEST_F(SessionBridgeOnSidecar, AScriptedTurnWithPromptsRunsToCompletion) {
  control("POST", "/__control/script", R"({"steps":[
      {"say":"Checking the folder now"},
      {"tool":"bash","arguments":{"cmd":"ls"},"permission":true,"result":"a.txt"},
      {"question":"Which file?"},
      {"say":"Done"}]})");
  start("list the folder");

  // The first step gives message.delta and message.completed, and the tool's permission makes
  // approval.required the third event. The turn then stands still until it is answered.
  const auto approval = payloads<protocol::ApprovalRequired>(events(3));
  ASSERT_EQ(approval.size(), 1u);
  EXPECT_EQ(approval[0].tool_name, "bash");
  consume_prompt();
  auto approved =
      command(LocalCommand{LocalCommand::Approval{approval[0].approval_id, "once", {}, {}}});
  const auto approval_reply = reply_of(approved);
  // If no reply came, the message shows the error the turn ended with, or "running" if it has not
  // ended within a second.
  ASSERT_TRUE(approval_reply.ok())
      << result(std::chrono::seconds(1)).value_or(tenvora::fail("running")).error();
  ASSERT_TRUE(approval_reply->ok()) << approval_reply->error();

  // Approval lets the tool run: tool.started and tool.completed are events four and five, and
  // question.requested is the sixth.
  const auto so_far = events(6);
  const auto question = payloads<protocol::QuestionRequested>(so_far);
  // gtest evaluates the streamed text only on failure, so the event list and the extra second of
  // waiting cost nothing when the test passes.
  ASSERT_EQ(question.size(), 1u) << [&] {
    std::string t;
    for (const auto& e : so_far) t += std::string(e.payload.event_type()) + " ";
    return t + result(std::chrono::seconds(1)).value_or(tenvora::fail("running")).error();
  }();
  EXPECT_EQ(json::parse(question[0].prompt_json).at("question"), "Which file?");
  consume_prompt();
  auto answered = command(LocalCommand{
      LocalCommand::Interaction{question[0].request_id, R{R::Question{"a.txt"}}, {}, {}}});
  const auto answer_reply = reply_of(answered);
  ASSERT_TRUE(answer_reply.ok())
      << result(std::chrono::seconds(1)).value_or(tenvora::fail("running")).error();
  ASSERT_TRUE(answer_reply->ok()) << answer_reply->error();

  const auto ended = result(std::chrono::seconds(20));
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ended->ok()) << ended->error();
  const auto all = events();
  std::vector<std::string> types;
  for (const auto& e : all) types.emplace_back(e.payload.event_type());
  // The complete order is compared, so a duplicate, missing or early event fails the test, such as
  // a tool.started ahead of its approval.
  EXPECT_EQ(types,
            (std::vector<std::string>{"message.delta", "message.completed", "approval.required",
                                      "tool.started", "tool.completed", "question.requested",
                                      "message.delta", "message.completed", "task.completed"}));
  const auto deltas = payloads<protocol::MessageDelta>(all);
  EXPECT_EQ(deltas[0].delta, "Checking the folder now");
  EXPECT_TRUE(payloads<protocol::ToolCompleted>(all).at(0).succeeded);
  EXPECT_EQ(publish_calls.load(), 1);

  // What the agent server saw: the socket opened with the token, the prompt once, both answers.
  const auto opened = socket_record("OPEN");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].at("path"), "/ws/session/remote_local_session?agent=fennim");
  EXPECT_EQ(opened[0].at("headers").at("sec-websocket-protocol").as_string(),
            "quillomast, " + kToken);
  std::vector<std::string> sent;
  for (const auto& m : socket_record("MESSAGE")) sent.push_back(json::serialize(m.at("message")));
  // The serialized text is compared, so key order counts as well as values. Neither answer carries
  // the prompt's id: the bridge uses it on its own side and sends only the decision or the text.
  EXPECT_EQ(sent, (std::vector<std::string>{R"({"text":"list the folder","type":"user_message"})",
                                            R"({"decision":"once","type":"approval"})",
                                            R"({"answer":"a.txt","type":"question_response"})"}));
}

TEST_F(SessionBridgeOnSidecar, SidecarFailuresEndTheTurnTheirWay) {
  struct Row {
    const char* name;
    std::string setup;  // a control path and body, or empty
    std::string body;
    std::string error;         // the call's error, or empty for a turn that ended
    std::string failure_code;  // the task.failed code of a turn that ended
  };
  // A turn can fail in two ways. If the connection is refused or drops, the call itself returns an
  // error. If the agent reports an error, the call succeeds and the failure reaches the phone as a
  // task.failed event. Exactly one of the last two columns is filled in each row.
  const std::vector<Row> rows = {
      {"refused socket", "/__control/faults", R"({"refuse_sockets":true})",
       "local sidecar unavailable", ""},
      {"error in the turn", "/__control/script", R"({"steps":[{"error":"boom"}]})", "",
       "local_runtime_failed"},
      {"closed mid-turn", "/__control/script",
       R"({"steps":[{"say":"a"},{"drop":true},{"delay_ms":200}]})", "local sidecar closed", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    control("POST", "/__control/reset", "");
    // Lifts the first row's refusal, without which the later rows could not open their socket.
    control("POST", "/__control/faults", R"({"refuse_sockets":false})");
    control("POST", row.setup, row.body);
    start();
    const auto ended = result(std::chrono::seconds(20));
    ASSERT_TRUE(ended.has_value());
    if (!row.error.empty()) {
      EXPECT_EQ(ended->error(), row.error);
      continue;
    }
    EXPECT_TRUE(ended->ok()) << ended->error();
    const auto failed = payloads<protocol::TaskFailed>(events(1));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].error_code, row.failure_code);
    // A failed turn publishes nothing, unlike the completed one above, which publishes once.
    EXPECT_EQ(publish_calls.load(), 0);
  }
  // The server outlives this test, so it is left accepting sockets.
  control("POST", "/__control/faults", R"({"refuse_sockets":false})");
}

TEST_F(SessionBridgeOnSidecar, ParallelCallsOfOneToolGetAnApprovalEachAndRunToCompletion) {
  control("POST", "/__control/script", R"({"steps":[
      {"parallel":{"tool":"bash","calls":[{"n":1},{"n":2}],"permission":true}}]})");
  start("run both");
  std::vector<std::string> ids;
  // On pass i exactly i approvals must have been reported: one before the first answer, two after
  // it. The newest is therefore at the back, and each prompt is consumed and answered before the
  // next is awaited.
  for (std::size_t i = 1; i <= 2; ++i) {
    const auto asked = payloads<protocol::ApprovalRequired>(events(i));
    ASSERT_EQ(asked.size(), i);
    ids.push_back(asked.back().approval_id);
    consume_prompt();
    auto approved = command(LocalCommand{LocalCommand::Approval{ids.back(), "once", {}, {}}});
    const auto reply = reply_of(approved);
    ASSERT_TRUE(reply.ok());
    EXPECT_TRUE(reply->ok()) << reply->error();
  }
  // Both calls use the same tool, so an id derived from the tool's name alone would let one answer
  // stand for both.
  EXPECT_NE(ids[0], ids[1]);
  const auto ended = result(std::chrono::seconds(20));
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ended->ok()) << ended->error();
  const auto all = events();
  EXPECT_EQ(payloads<protocol::ToolCompleted>(all).size(), 2u);
  EXPECT_EQ(payloads<protocol::TaskCompleted>(all).size(), 1u);
  // The record also holds the user's message, so approvals are counted by type. Two are expected:
  // one approval must not cover both calls.
  std::size_t approvals = 0;
  for (const auto& m : socket_record("MESSAGE"))
    if (m.at("message").at("type") == "approval") ++approvals;
  EXPECT_EQ(approvals, 2u);
}

TEST_F(SessionBridgeOnSidecar, ABrokenOpeningOrStreamEndsTheCallWithItsText) {
  struct Row {
    const char* name;
    std::string socket_faults;  // the session socket's opening
    std::string script;
    // Zero for rows where the server's own message ends the call, so their clock is never moved.
    std::chrono::milliseconds wait;  // moved on the clock once the bridge waits
    std::string error;
  };
  // The first four rows break the opening at successive points: the upgrade, the wait for "ready",
  // the type of the first message and its syntax. The last opens normally and fails on a message
  // during the turn, where "late" must not lead to a completed task.
  const std::vector<Row> rows = {
      {"upgrade never answered", R"({"upgrade":"hang"})", "", options.timing.sidecar_open_limit,
       "local sidecar unavailable"},
      {"no ready", R"({"ready":"missing"})", "", std::chrono::seconds(5),
       "local sidecar startup timeout"},
      {"another first message",
       R"({"ready":{"json":{"type":"turn_start"}}})",
       "",
       {},
       "local sidecar did not become ready"},
      {"a first text that is not JSON",
       R"({"ready":{"text":"hello"}})",
       "",
       {},
       "invalid local sidecar ready event"},
      {"a text without a type mid-turn",
       "null",
       R"({"steps":[{"frame":{"json":{"data":{}}}},{"say":"late"}]})",
       {},
       "invalid local sidecar event"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    control("POST", "/__control/reset", "");
    // The fault is pasted in as a JSON value, so a row without one has to say "null"; an empty
    // string would leave the body malformed.
    control("POST", "/__control/faults", R"({"session_socket":)" + row.socket_faults + "}");
    if (!row.script.empty()) control("POST", "/__control/script", row.script);
    // Shorter than the opening's limit: moving time on while the socket still opens cannot
    // end the opening, and the next move ends the wait for "ready".
    options.timing.sidecar_ready_limit = std::chrono::seconds(5);
    start();
    std::optional<tenvora::Result<void>> ended;
    // A move may come before the bridge has begun the wait it is meant to end, and then has no
    // effect on it. Hence up to three moves, each followed by at most two real seconds for the
    // result.
    for (int i = 0; i < 3 && row.wait.count() > 0 && !ended; ++i) {
      advance(row.wait);
      ended = result(std::chrono::seconds(2));
    }
    if (!ended) ended = result(std::chrono::seconds(20));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->error(), row.error);
    EXPECT_TRUE(payloads<protocol::TaskCompleted>(events()).empty());
  }
  // Removes the last socket fault from the shared server, so that later turns open normally.
  control("POST", "/__control/faults", R"({"session_socket":null})");
}

TEST_F(SessionBridgeOnSidecar, ABinaryFrameMidTurnIsIgnored) {
  // Unlike a text message without a type, which ends the call in the test above, a binary frame is
  // passed over and the following step still arrives.
  control("POST", "/__control/script",
          R"({"steps":[{"frame":{"binary":"AAEC"}},{"say":"still here"}]})");
  start();
  const auto ended = result(std::chrono::seconds(20));
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ended->ok()) << ended->error();
  // at(0) throws if no message was completed, so an empty list fails the test instead of being
  // read out of range.
  EXPECT_EQ(payloads<protocol::MessageCompleted>(events()).at(0).content, "still here");
}

}  // namespace
}  // namespace bridge_test
