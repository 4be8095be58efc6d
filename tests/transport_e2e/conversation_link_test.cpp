#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/conversation_fixture.hpp"
#include "support/phone_tasks.hpp"

namespace transport_e2e {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// The desktop's link seen from the phone: the relay tells it each time the desktop went away.
std::size_t desktop_drops(const PhoneProcess& phone) {
  std::size_t drops = 0;
  for (const auto& presence : phone.values("presence"))
    if (presence.at("role") == "desktop" && presence.at("online") == false) ++drops;
  return drops;
}

// The index of the first line that is this desktop event, if any.
std::optional<std::size_t> line_of(const PhoneProcess& phone, const std::string& type,
                                   const std::string& id) {
  const auto lines = phone.lines();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (desktop_event(lines[i], type, id)) return i;
  return std::nullopt;
}

// A 2,000-character code snippet, heavy in quotation marks and backslashes.
std::string code_snippet(std::size_t index) {
  std::string text = "// snippet " + std::to_string(index) + "\n";
  while (text.size() < 2000)
    text += R"(cfg = "{\"path\": \"C:\\\\dir\\\\file\", \"q\": \"\\\"\"}";)"
            "\n";
  text.resize(2000);
  return text;
}

class ConversationLink : public ConversationFixture {
 protected:
  explicit ConversationLink(const E2eHost::Adjust& adjust =
                                [](auto& options) { with_phone_tasks(options); })
      : ConversationFixture(adjust) {}
};

// 60 messages of code snippets: every page the phone asks for reaches it (each cut so its event
// fits), the pages lead back to the first message, and the phone's next event is answered at
// once, on the same link.
TEST_F(ConversationLink, ALongConversationOfCodePagesBackToItsStart) {
  json::array history;
  std::vector<std::string> written;
  for (std::size_t i = 0; i < 60; ++i) {
    written.push_back(code_snippet(i));
    history.push_back(json::object{{"role", i % 2 ? "assistant" : "user"},
                                   {"content", written.back()},
                                   {"ts", 1765500000 + i}});
  }
  seed(json::object{
      {"sessions", json::array{json::object{
                       {"session_id", "e2e_code"}, {"title", "Code"}, {"liveness", "idle"}}}},
      {"history", json::object{{"e2e_code", std::move(history)}}}});

  std::vector<std::string> shown;
  std::string cursor;
  std::size_t pages = 0;
  for (; pages < 60; ++pages) {
    const std::string request = "open-code-" + std::to_string(pages);
    open(request, "e2e_code", cursor);
    const auto page = wait("conversation.snapshot", request);
    ASSERT_FALSE(page.is_null()) << "page " << pages << "\n" << host.phone().transcript();
    const auto messages = json::parse(page.at("messages_json").as_string());
    ASSERT_FALSE(messages.as_array().empty()) << "page " << pages;
    std::vector<std::string> contents;
    for (const auto& message : messages.as_array())
      contents.emplace_back(message.at("content").as_string());
    shown.insert(shown.begin(), contents.begin(), contents.end());
    if (page.at("has_more") == false) break;
    cursor = std::string(page.at("older_cursor").as_string());
  }
  EXPECT_GT(pages, 0u) << "the messages fit one page: the test shows nothing";
  EXPECT_EQ(shown, written);

  const std::size_t before = host.phone().count();
  send("conversation.list.request",
       json::object{{"request_id", "list-after-code"}, {"before_cursor", ""}});
  EXPECT_FALSE(wait("conversation.list.snapshot", "list-after-code", before).is_null())
      << host.phone().transcript();
  EXPECT_EQ(desktop_drops(host.phone()), 0u) << host.phone().transcript();
}

class SlowAgentServer : public ConversationLink {
 protected:
  SlowAgentServer()
      : ConversationLink([](auto& options) {
          with_phone_tasks(options);
          // A worker that stopped reading would be dropped for its silence long before the agent
          // server answers; the agent server's answer is awaited for as long as it takes.
          options.timing.heartbeat = 500ms;
          options.timing.sidecar_request_limit = 60s;
        }) {}
};

// The agent server takes 25 s to give a conversation's messages and to take a continuation:
// meanwhile the link stays up and the phone's other events are answered; the open is answered
// and the continuation followed when the agent server gets to them.
TEST_F(SlowAgentServer, TheLinkStaysUpAndOtherEventsAreAnsweredMeanwhile) {
  seed(json::object{
      {"sessions",
       json::array{
           json::object{{"session_id", "e2e_slow"}, {"title", "Slow"}, {"liveness", "idle"}},
           json::object{{"session_id", "e2e_late"}, {"title", "Late"}, {"liveness", "idle"}}}},
      {"history", json::object{{"e2e_slow", conversation_messages(3, "slow")},
                               {"e2e_late", conversation_messages(1, "late")}}}});
  host.agent().faults(R"({"http":{"/v1/sessions/e2e_slow/messages":{"delay_ms":25000},
      "/v1/tenvora/remote/conversations/e2e_late/deliver":{"delay_ms":25000}}})");
  open("open-slow", "e2e_slow");
  send("conversation.continue",
       json::object{
           {"conversation_id", "e2e_late"}, {"task_id", "continue-slow"}, {"content", "Go on"}});

  send("conversation.list.request",
       json::object{{"request_id", "list-meanwhile"}, {"before_cursor", ""}});
  ASSERT_FALSE(wait("conversation.list.snapshot", "list-meanwhile").is_null())
      << host.phone().transcript();
  EXPECT_FALSE(line_of(host.phone(), "conversation.snapshot", "open-slow"))
      << "the agent server answered early: the test shows nothing";
  EXPECT_FALSE(line_of(host.phone(), "conversation.snapshot", "continue-slow"))
      << "the delivery was taken early: the test shows nothing";

  const auto opened = host.phone().wait_for(
      [](const json::value& l) { return desktop_event(l, "conversation.snapshot", "open-slow"); },
      0, 60s);
  ASSERT_FALSE(opened.is_null()) << host.phone().transcript();
  const auto payload = opened.at("event").at("payload");
  EXPECT_EQ(json::parse(payload.at("messages_json").as_string()).as_array().size(), 3u);
  // The continuation, delivered as late, is followed from then on.
  EXPECT_FALSE(host.phone()
                   .wait_for(
                       [](const json::value& l) {
                         return desktop_event(l, "conversation.snapshot", "continue-slow");
                       },
                       0, 60s)
                   .is_null())
      << host.phone().transcript();
  EXPECT_EQ(desktop_drops(host.phone()), 0u) << host.phone().transcript();
  EXPECT_TRUE(host.phone().values("issue").empty()) << host.phone().transcript();
  host.agent().faults(R"({"http":{}})");
}

}  // namespace
}  // namespace transport_e2e
