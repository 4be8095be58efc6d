/*
 * Runs the phone's conversation requests end to end, from a simulated phone through the desktop
 * host to a scripted agent server. Each test sets the agent's script, and where needed a seeded
 * conversation, before it sends a request. It then waits for events on the phone and compares them
 * with the host's task record and with the requests the agent server logged. Events are tied to a
 * test by their task or request id. The helpers that list events or requests return only what has
 * arrived so far, so a test has to wait for the last event it cares about before it reads them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>

#include "support/phone_tasks.hpp"
#include "support/task_session.hpp"

namespace transport_e2e {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// The desktop's conversations as the phone sees them: started from the phone, or written into
// from the phone, with the monitor's tick shortened.
class Conversations : public ::testing::Test {
 protected:
  Conversations()
      : host([](auto& options) {
          options.timing.conversation_tick = 50ms;
          with_phone_tasks(options);
        }) {}

  // Waits until the phone reports its connection, so that no test sends into a link that is not up
  // yet. A null value from wait_for means the line did not come.
  void SetUp() override {
    ASSERT_FALSE(
        host.phone().wait_for([](const json::value& l) { return has(l, "connected"); }).is_null())
        << host.phone().transcript();
  }

  void send(const std::string& type, json::object payload) {
    host.phone().send(json::object{
        {"send",
         json::object{{"type", type}, {"payload", std::move(payload)}, {"session_id", "phone"}}}});
  }

  // The desktop's events naming `id` as their task or request, in the order the phone got them.
  std::vector<json::object> events_of(const std::string& id) {
    // Takes the lines present at this moment and does not wait. Called too early it returns a
    // shorter list, not an error.
    std::vector<json::object> out;
    for (const auto& line : host.phone().lines()) {
      if (!has(line, "event")) continue;
      const auto& event = line.at("event").as_object();
      // if_object gives null when the payload is not an object, and such events are passed over
      // instead of throwing in the middle of a test.
      const auto* payload = event.at("payload").if_object();
      if (payload == nullptr) continue;
      const auto* task = payload->if_contains("task_id");
      const auto* request = payload->if_contains("request_id");
      // Either field may carry the id, since some events answer a request and others belong to a
      // task.
      if ((task && *task == id.c_str()) || (request && *request == id.c_str()))
        out.push_back(event);
    }
    return out;
  }
  std::vector<std::string> types_of(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& e : events_of(id)) out.emplace_back(e.at("type").as_string());
    return out;
  }
  // The event of `type` for `id`, waiting for it.
  json::value wait_event(const std::string& id, const std::string& type) {
    // The predicate has to accept the same events as events_of, or a test could wait for an event
    // that its later listing leaves out.
    const auto line = host.phone().wait_for([&](const json::value& l) {
      if (!has(l, "event") || l.at("event").at("type") != type.c_str()) return false;
      const auto* payload = l.at("event").at("payload").if_object();
      if (payload == nullptr) return false;
      const auto* task = payload->if_contains("task_id");
      const auto* request = payload->if_contains("request_id");
      return (task && *task == id.c_str()) || (request && *request == id.c_str());
    });
    // Null is handed on as it is, so callers must check for it before they read a field; otherwise
    // the event is unwrapped from its line.
    return line.is_null() ? line : line.at("event");
  }
  // Accepts a failed end as well as a completed one, so a turn that fails is reported at once by
  // the caller's check of the type and not by a wait that runs out.
  json::value wait_end(const std::string& id) {
    const auto line = host.phone().wait_for([&](const json::value& l) {
      if (!has(l, "event")) return false;
      const auto type = l.at("event").at("type");
      if (type != "task.completed" && type != "task.failed") return false;
      return l.at("event").at("payload").at("task_id") == id.c_str();
    });
    return line.is_null() ? line : line.at("event");
  }

  // The deliveries the agent server received, by conversation path.
  std::vector<json::value> deliveries() {
    std::vector<json::value> out;
    const auto record = host.agent().call("GET", "/__control/requests");
    for (const auto& r : record.at("requests").as_array()) {
      // Other kinds of entry are dropped before the path is read. Deliveries the server turned
      // down are still counted, because the log holds requests and not their outcome.
      if (r.at("kind") != "http") continue;
      const std::string path(r.at("path").as_string());
      if (path.starts_with("/v1/tenvora/remote/conversations/")) out.push_back(r);
    }
    return out;
  }

  // A desktop conversation the phone did not start.
  void seed_conversation(const std::string& id) {
    // The id has to be the same in both parts: it names the session and is also the key under
    // which its earlier messages are found.
    host.agent().call(
        "POST", "/__control/seed",
        json::serialize(json::object{
            {"sessions", json::array{json::object{{"session_id", id},
                                                  {"title", "Desktop planning"},
                                                  {"updated_at", "2026-12-01T10:00:00Z"},
                                                  {"liveness", "idle"}}}},
            {"history", json::object{{id, json::array{json::object{{"role", "user"},
                                                                   {"content", "Plan the launch"},
                                                                   {"ts", 1765500000}}}}}}}));
  }

  // GoogleTest builds a new fixture object for each test, so each has its own host. The exact
  // counts of sockets, prompts and deliveries depend on that.
  E2eHost host;
};

TEST_F(Conversations, ANewConversationIsAnnouncedAndRunsToItsEnd) {
  host.agent().script(R"({"steps":[{"say":"Here is your week"}]})");
  send("conversation.create",
       json::object{
           {"request_id", "req-new-1"}, {"task_id", "task-new-1"}, {"content", "Plan my week"}});
  const auto created = wait_event("task-new-1", "conversation.created");
  ASSERT_FALSE(created.is_null()) << host.phone().transcript();
  const std::string conversation(created.at("payload").at("conversation_id").as_string());
  EXPECT_EQ(created.at("payload").at("request_id"), "req-new-1");
  // The prefix is 7 characters long, which leaves 22 for the rest of the id.
  EXPECT_EQ(conversation.rfind("remote_", 0), 0u) << conversation;
  EXPECT_EQ(conversation.size(), 29u);

  const auto end = wait_end("task-new-1");
  ASSERT_FALSE(end.is_null()) << host.phone().transcript();
  EXPECT_EQ(end.at("type"), "task.completed");
  const auto types = types_of("task-new-1");
  ASSERT_FALSE(types.empty());
  // The phone must learn the conversation's id before any other event of the task, or it would
  // have nowhere to put the text that follows.
  EXPECT_EQ(types.front(), "conversation.created");
  EXPECT_NE(std::find(types.begin(), types.end(), "message.delta"), types.end())
      << host.phone().transcript();

  // The turn ran in the announced conversation, with the phone's text.
  const auto opens = host.agent().socket_opens();
  // Exactly one socket and one user message: a second of either would mean the request was run
  // twice.
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(session_of_path(opens[0]), conversation);
  const auto prompts = host.agent().socket_messages("user_message");
  ASSERT_EQ(prompts.size(), 1u);
  // Searches the serialized message, so the check does not depend on the field in which the text
  // is carried.
  EXPECT_NE(json::serialize(prompts[0]).find("Plan my week"), std::string::npos);
  const auto record = host.record("task-new-1");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->local_session_id, conversation);
}

TEST_F(Conversations, AContinuedDesktopConversationIsDeliveredOnceAndFollowedToItsEnd) {
  seed_conversation("conv_desk_1");
  // The 600 ms delay keeps the turn running while the repeated request arrives. At a tick of 50 ms
  // it spans about 12 ticks, which gives the monitor time to send a snapshot of the active turn.
  host.agent().script(
      R"({"session_id":"conv_desk_1","steps":[{"delay_ms":600},{"say":"Launch plan ready"}]})");
  const json::object request{
      {"conversation_id", "conv_desk_1"}, {"task_id", "task-cont-1"}, {"content", "Add a budget"}};
  send("conversation.continue", request);
  send("conversation.continue", request);  // the phone sends it again while the turn runs

  const auto end = wait_end("task-cont-1");
  ASSERT_FALSE(end.is_null()) << host.phone().transcript();
  EXPECT_EQ(end.at("type"), "task.completed") << json::serialize(end);
  // The list snapshot follows the end of the task, so waiting for the end alone would let the
  // order checks below read the events before the last one is in.
  ASSERT_FALSE(wait_event("task-cont-1", "conversation.list.snapshot").is_null())
      << host.phone().transcript();

  const auto delivered = deliveries();
  // Both requests were sent before the end, so a single delivery shows that the repeat was
  // recognised by its task id. The assertion also guards the index 0 used below.
  ASSERT_EQ(delivered.size(), 1u) << json::serialize(json::value_from(delivered));
  EXPECT_EQ(delivered[0].at("method"), "POST");
  EXPECT_EQ(delivered[0].at("path"), "/v1/tenvora/remote/conversations/conv_desk_1/deliver");
  EXPECT_EQ(delivered[0].at("body").at("content"), "Add a budget");
  const std::string delivery_id(delivered[0].at("body").at("delivery_id").as_string());
  EXPECT_EQ(delivery_id.rfind("delivery_", 0), 0u);
  // 9 characters of prefix and 43 of the remaining id make 52.
  EXPECT_EQ(delivery_id.size(), 52u);

  // The phone saw the turn running, then its result, then the end and a fresh list.
  const auto events = events_of("task-cont-1");
  std::vector<json::object> snapshots;
  for (const auto& e : events)
    if (e.at("type") == "conversation.snapshot") snapshots.push_back(e.at("payload").as_object());
  // How many snapshots come in between depends on timing, so only the first and the last are
  // examined: the first while the turn is active, the last once it is idle and holds the answer.
  ASSERT_GE(snapshots.size(), 2u) << host.phone().transcript();
  EXPECT_TRUE(snapshots.front().at("active").as_bool());
  EXPECT_EQ(snapshots.front().at("conversation_id"), "conv_desk_1");
  EXPECT_FALSE(snapshots.back().at("active").as_bool());
  // messages_json is a string that itself holds JSON, so the answer is looked for as text.
  EXPECT_NE(std::string(snapshots.back().at("messages_json").as_string()).find("Launch plan ready"),
            std::string::npos);
  const auto types = types_of("task-cont-1");
  EXPECT_EQ(types.back(), "conversation.list.snapshot");
  // Indexing two from the end is in range because the waits above have already seen both the end
  // and the list snapshot.
  EXPECT_EQ(types[types.size() - 2], "task.completed");
  EXPECT_EQ(std::count(types.begin(), types.end(), "task.completed"), 1);

  const auto record = host.record("task-cont-1");
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->completed);
  EXPECT_EQ(record->local_session_id, "conv_desk_1");

  // Sent again after the end: its completed record stops it.
  send("conversation.continue", request);
  // A second request, for a new task, marks the point up to which the phone's messages have been
  // handled. Its end is awaited because the ignored repeat produces no event that could be waited
  // for.
  send("conversation.continue", json::object{{"conversation_id", "no_such_conversation"},
                                             {"task_id", "task-cont-after"},
                                             {"content", "x"}});
  ASSERT_FALSE(wait_end("task-cont-after").is_null()) << host.phone().transcript();
  // One delivery from the first request and one for the unknown conversation. Had the repeat gone
  // through there would be 3.
  EXPECT_EQ(deliveries().size(), 2u);
  const auto later = types_of("task-cont-1");
  EXPECT_EQ(std::count(later.begin(), later.end(), "task.completed"), 1);
}

TEST_F(Conversations, AnApprovalRaisedInTheContinuationIsAnsweredFromThePhone) {
  seed_conversation("conv_desk_2");
  // The tool step that asks for permission holds the script until an answer comes, so "Listed" and
  // the end of the task depend on the phone's reply.
  host.agent().script(R"({"session_id":"conv_desk_2","steps":[
      {"tool":"shell","arguments":{"command":"ls"},"permission":true},
      {"say":"Listed"}]})");
  send("conversation.continue", json::object{{"conversation_id", "conv_desk_2"},
                                             {"task_id", "task-cont-2"},
                                             {"content", "List the files"}});
  const auto asked = wait_event("task-cont-2", "approval.required");
  ASSERT_FALSE(asked.is_null()) << host.phone().transcript();
  // The id is made during the run, so it is taken from the event and used for the record, the
  // answer and the inbox path.
  const std::string approval_id(asked.at("payload").at("approval_id").as_string());
  const auto waiting = host.record("task-cont-2");
  ASSERT_TRUE(waiting);
  // The record must already hold the approval when the phone sees it, since an answer is matched
  // against the record and a quick reply would otherwise be refused.
  EXPECT_EQ(waiting->pending_approval_id, approval_id);

  send("approval.approved",
       json::object{{"task_id", "task-cont-2"}, {"approval_id", approval_id}, {"scope", "once"}});
  const auto end = wait_end("task-cont-2");
  ASSERT_FALSE(end.is_null()) << host.phone().transcript();
  EXPECT_EQ(end.at("type"), "task.completed");
  const auto record = host.record("task-cont-2");
  ASSERT_TRUE(record);
  // A used approval is taken off the record; left there, the finished task would still appear to
  // be waiting.
  EXPECT_FALSE(record->pending_approval_id);

  // The inbox item was answered "once" by the desktop.
  bool resolved = false;
  const auto requests = host.agent().call("GET", "/__control/requests");
  for (const auto& r : requests.at("requests").as_array()) {
    // The phone's approval id is also the id of the desktop's inbox item, which is how the answer
    // finds its way to it.
    const json::value path(std::string("/v1/inbox/") + approval_id + "/resolve");
    if (r.at("kind") != "http" || r.at("path") != path) continue;
    EXPECT_EQ(r.at("body").at("resolution"), "once");
    // The check of the resolution runs only for a matching request. Without this flag the test
    // would pass when no request was made at all.
    resolved = true;
  }
  EXPECT_TRUE(resolved) << json::serialize(requests);
}

TEST_F(Conversations, AnUnknownConversationCannotBeContinued) {
  send("conversation.continue",
       json::object{
           {"conversation_id", "conv_missing"}, {"task_id", "task-cont-3"}, {"content", "Hello?"}});
  const auto end = wait_end("task-cont-3");
  ASSERT_FALSE(end.is_null()) << host.phone().transcript();
  EXPECT_EQ(end.at("type"), "task.failed");
  EXPECT_EQ(end.at("payload").at("error_code"), "conversation_continue_failed");
  // The phone gets a fixed sentence and a code, so the text does not reveal what the agent server
  // replied.
  EXPECT_EQ(end.at("payload").at("safe_message"),
            "The desktop conversation could not be continued.");
  // The failure is the task's one event: no snapshot is sent for a conversation that could not be
  // continued.
  EXPECT_EQ(types_of("task-cont-3"), std::vector<std::string>{"task.failed"});
  const auto record = host.record("task-cont-3");
  ASSERT_TRUE(record);
  // completed means the task has ended, not that it succeeded, so a failed continuation closes its
  // record too.
  EXPECT_TRUE(record->completed);
}

}  // namespace
}  // namespace transport_e2e
