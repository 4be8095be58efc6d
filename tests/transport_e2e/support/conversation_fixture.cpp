/*
 * Gives conversation tests their vocabulary for both ends: commands for the phone process go out
 * as JSON lines, while the agent server's sessions, history and inbox are set and read through its
 * control API. Answers are found by searching the lines the phone has reported, matched by event
 * type and request or task id. SetUp() has to succeed first, since it is what establishes that the
 * phone is connected.
 */
#include "support/conversation_fixture.hpp"

#include <chrono>
#include <thread>

namespace transport_e2e {

namespace json = boost::json;
using namespace std::chrono_literals;

// The online notice goes out only after the phone reports "connected". If that never comes, the
// assertion returns before sending and the test body does not run.
void ConversationFixture::SetUp() {
  ASSERT_FALSE(
      host.phone().wait_for([](const json::value& l) { return has(l, "connected"); }).is_null())
      << host.phone().transcript();
  host.phone().send(json::parse(R"({"device":{"type":"device.online"}})"));
}

void ConversationFixture::seed(const json::object& body) {
  host.agent().call("POST", "/__control/seed", json::serialize(body));
}

// The session and its history go in one request under the same id, so the listed conversation and
// its messages arrive together.
void ConversationFixture::seed_conversation(const std::string& id, std::size_t count,
                                            const std::string& prefix) {
  seed(json::object{
      {"sessions",
       json::array{json::object{{"session_id", id}, {"title", "Open me"}, {"liveness", "idle"}}}},
      {"history", json::object{{id, conversation_messages(count, prefix)}}}});
}

// Two ids are at work: conversation_id picks the desktop conversation to read, while session_id is
// the phone's own session and stays kSession whichever conversation is opened.
void ConversationFixture::open(const std::string& request_id, const std::string& conversation_id,
                               const std::string& cursor) {
  host.phone().send(json::object{
      {"send", json::object{{"type", "conversation.open"},
                            {"payload", json::object{{"request_id", request_id},
                                                     {"conversation_id", conversation_id},
                                                     {"before_cursor", cursor}}},
                            {"session_id", kSession}}}});
}

void ConversationFixture::send(const std::string& type, json::object payload) {
  host.phone().send(json::object{
      {"send",
       json::object{{"type", type}, {"payload", std::move(payload)}, {"session_id", kSession}}}});
}

// To wait for a second event with the same type and id, pass a `from` beyond the first one's line;
// the default of 0 would find the first again.
json::value ConversationFixture::wait(const std::string& type, const std::string& id,
                                      std::size_t from) {
  const auto line =
      host.phone().wait_for([&](const json::value& l) { return desktop_event(l, type, id); }, from);
  // A timed-out wait is handed back as null, because at() on a null value would throw and hide the
  // test's own failure message.
  return line.is_null() ? line : line.at("event").at("payload");
}

void ConversationFixture::seed_prompt(const std::string& id, const std::string& conversation,
                                      const std::string& kind) {
  seed(json::object{{"inbox", json::array{json::object{{"id", id},
                                                       {"session_id", conversation},
                                                       {"kind", kind},
                                                       {"title", "send_message"},
                                                       {"body", "Post the summary"},
                                                       {"state", "pending"},
                                                       {"resolution", nullptr}}}}});
}

// Posts the item with the same title and body as seed_prompt(), but already resolved with "once".
// The kind is fixed, so the prompt should have been seeded with kind "approval" under the same id
// and conversation.
void ConversationFixture::resolve_on_desktop(const std::string& id,
                                             const std::string& conversation) {
  seed(json::object{{"inbox", json::array{json::object{{"id", id},
                                                       {"session_id", conversation},
                                                       {"kind", "approval"},
                                                       {"title", "send_message"},
                                                       {"body", "Post the summary"},
                                                       {"state", "resolved"},
                                                       {"resolution", "once"}}}}});
}

// The default 200 polls with 50 ms pauses give about 10 seconds plus request time. Any state but
// "pending" ends the wait, so the caller checks which one it got; an id that is not in the inbox
// also ends in null.
json::value ConversationFixture::wait_resolved(const std::string& id, int polls) {
  for (int i = 0; i < polls; ++i) {
    const auto state = host.agent().call("GET", "/__control/state");
    for (const auto& entry : state.at("inbox").as_array())
      if (entry.at("id") == id.c_str() && entry.at("state") != "pending") return entry;
    // The agent server is another process: its state is polled, no period of ours is waited.
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

// Looks only at lines reported so far and does not wait. To show that no duplicate came, first
// wait for something that would arrive after it.
std::size_t ConversationFixture::count(const std::string& type, const std::string& id) {
  std::size_t n = 0;
  for (const auto& line : host.phone().lines()) n += desktop_event(line, type, id) ? 1 : 0;
  return n;
}

std::size_t ConversationFixture::requests_to(const std::string& path) {
  std::size_t n = 0;
  const auto record = host.agent().call("GET", "/__control/requests");
  // Socket entries share the record, so the kind is tested as well as the path.
  for (const auto& r : record.at("requests").as_array())
    n += r.at("kind") == "http" && r.at("path") == path.c_str() ? 1 : 0;
  return n;
}

}  // namespace transport_e2e
