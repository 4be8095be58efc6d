#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "support/e2e_host.hpp"
#include "support/phone_tasks.hpp"
#include "tenvora_remote_transport/conversations/list_watch_registry.hpp"

namespace transport_e2e {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// The phone browsing the desktop's conversations on the development agent server, with the list
// watcher's period shortened so its pushes come quickly.
class ConversationList : public ::testing::Test {
 protected:
  ConversationList()
      : host([](auto& options) {
          options.timing.list_watch_period = 150ms;
          with_phone_tasks(options);
        }) {}

  void SetUp() override {
    ASSERT_FALSE(
        host.phone().wait_for([](const json::value& l) { return has(l, "connected"); }).is_null())
        << host.phone().transcript();
    // Only the sessions this test makes, in the order it makes them.
    const auto existing = host.agent().call("GET", "/v1/sessions");
    for (const auto& s : existing.at("sessions").as_array())
      host.agent().call("DELETE", "/v1/sessions/" + std::string(s.at("session_id").as_string()));
    json::array sessions;
    for (int i = 0; i < 75; ++i)
      sessions.push_back(json::object{{"session_id", "e2e-" + std::to_string(i)},
                                      {"title", "Conversation " + std::to_string(i)},
                                      {"liveness", "idle"}});
    host.agent().call("POST", "/__control/seed",
                      json::serialize(json::object{{"sessions", std::move(sessions)}}));
  }

  void request(const std::string& request_id, const std::string& cursor) {
    host.phone().send(
        json::object{{"send", json::object{{"type", "conversation.list.request"},
                                           {"payload", json::object{{"request_id", request_id},
                                                                    {"before_cursor", cursor}}},
                                           {"session_id", kSession}}}});
  }

  // The desktop's events for a request, in arrival order.
  std::vector<json::value> answers(const std::string& request_id) {
    std::vector<json::value> out;
    for (const auto& line : host.phone().lines())
      if (answers_to(line, request_id)) out.push_back(line.at("event"));
    return out;
  }

  // The `nth` (from 1) event for a request, waiting for it; null when it never came.
  json::value wait_answer(const std::string& request_id, std::size_t nth = 1) {
    std::size_t seen = 0;
    const auto line = host.phone().wait_for(
        [&](const json::value& l) { return answers_to(l, request_id) && ++seen == nth; });
    return line.is_null() ? line : line.at("event");
  }

  // How many times the agent server was asked for its sessions.
  std::size_t session_reads() {
    std::size_t count = 0;
    const auto record = host.agent().call("GET", "/__control/requests");
    for (const auto& r : record.at("requests").as_array())
      if (r.at("kind") == "http" && r.at("method") == "GET" && r.at("path") == "/v1/sessions")
        ++count;
    return count;
  }

  static bool answers_to(const json::value& line, const std::string& request_id) {
    if (!has(line, "event")) return false;
    const auto* payload = line.at("event").at("payload").if_object();
    const auto* id = payload ? payload->if_contains("request_id") : nullptr;
    return id && *id == request_id.c_str();
  }

  static std::vector<std::string> ids(const json::value& event) {
    std::vector<std::string> out;
    const auto items = json::parse(event.at("payload").at("conversations_json").as_string());
    for (const auto& item : items.as_array())
      out.emplace_back(item.at("conversation_id").as_string());
    return out;
  }

  static std::vector<std::string> expected_ids(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back("e2e-" + std::to_string(i));
    return out;
  }

  static constexpr const char* kSession = "phone-list";
  E2eHost host;
};

// A later page and a cursor past the end are each answered once, on the request's session, and
// start no watcher.
TEST_F(ConversationList, LaterPagesAreAnsweredOnceAndACursorPastTheEndFails) {
  request("list-30", "30");
  const auto page = wait_answer("list-30");
  ASSERT_FALSE(page.is_null()) << host.phone().transcript();
  EXPECT_EQ(page.at("type"), "conversation.list.snapshot");
  EXPECT_EQ(page.at("session_id"), kSession);
  EXPECT_EQ(ids(page), expected_ids(30, 60));
  EXPECT_EQ(page.at("payload").at("has_more"), true);
  EXPECT_EQ(page.at("payload").at("older_cursor"), "60");
  EXPECT_EQ(page.at("payload").at("requested_cursor"), "30");

  request("list-75", "75");
  request("list-76", "76");
  const auto empty = wait_answer("list-75");
  const auto failed = wait_answer("list-76");
  ASSERT_FALSE(empty.is_null() || failed.is_null()) << host.phone().transcript();
  EXPECT_EQ(empty.at("payload").at("conversations_json"), "[]");
  EXPECT_EQ(empty.at("payload").at("has_more"), false);
  EXPECT_EQ(empty.at("payload").at("older_cursor"), "");
  EXPECT_EQ(failed.at("type"), "conversation.list.failed");
  EXPECT_EQ(failed.at("payload").at("error_code"), "conversation_list_unavailable");

  // The watcher would have been recorded before the answer left.
  EXPECT_EQ(tenvora_remote_transport::conversation_list_watchers()->watched(
                tenvora_remote_transport::ListWatchKey{host.route_id(), kSession}),
            std::nullopt);
  EXPECT_EQ(answers("list-30").size(), 1u) << host.phone().transcript();
  EXPECT_EQ(answers("list-75").size(), 1u) << host.phone().transcript();
}

// The first page is answered, then kept current: one push right after the answer, none while
// the list stays as it is, one when a conversation is renamed; the watcher ends when the phone
// goes offline.
TEST_F(ConversationList, TheFirstPageIsPushedAgainOnlyWhenTheListChanges) {
  request("list-first", "");
  const auto answer = wait_answer("list-first", 1);
  ASSERT_FALSE(answer.is_null()) << host.phone().transcript();
  EXPECT_EQ(answer.at("type"), "conversation.list.snapshot");
  EXPECT_EQ(ids(answer), expected_ids(0, 30));
  EXPECT_EQ(answer.at("payload").at("older_cursor"), "30");
  EXPECT_EQ(answer.at("payload").at("requested_cursor"), "");

  const auto first_push = wait_answer("list-first", 2);
  ASSERT_FALSE(first_push.is_null()) << host.phone().transcript();
  EXPECT_EQ(first_push.at("session_id"), kSession);
  EXPECT_EQ(first_push.at("payload").at("requested_cursor"), "");
  EXPECT_EQ(ids(first_push), expected_ids(0, 30));

  // The watcher reads the unchanged list several more times and pushes nothing.
  const auto reads = session_reads();
  ASSERT_TRUE(remote_test::eventually([&] { return session_reads() >= reads + 3; }));
  EXPECT_EQ(answers("list-first").size(), 2u) << host.phone().transcript();

  host.agent().call("PATCH", "/v1/sessions/e2e-4", R"({"title":"Renamed on the desktop"})");
  const auto renamed = wait_answer("list-first", 3);
  ASSERT_FALSE(renamed.is_null()) << host.phone().transcript();
  EXPECT_EQ(renamed.at("type"), "conversation.list.snapshot");
  EXPECT_EQ(renamed.at("payload").at("requested_cursor"), "");
  const auto items = json::parse(renamed.at("payload").at("conversations_json").as_string());
  EXPECT_EQ(items.at(4).at("title"), "Renamed on the desktop");
  EXPECT_GT(renamed.at("payload").at("revision").to_number<std::uint64_t>(),
            first_push.at("payload").at("revision").to_number<std::uint64_t>());
  // Nothing came between the first push and the rename's: all three are the only ones so far.
  EXPECT_EQ(answers("list-first").size(), 3u) << host.phone().transcript();

  const tenvora_remote_transport::ListWatchKey key{host.route_id(), kSession};
  EXPECT_EQ(tenvora_remote_transport::conversation_list_watchers()->watched(key), "list-first");
  host.phone().send(json::object{{"device", json::object{{"type", "device.offline"}}}});
  EXPECT_TRUE(remote_test::eventually([&] {
    return tenvora_remote_transport::conversation_list_watchers()->watched(key) == std::nullopt;
  })) << host.phone().transcript();
}

}  // namespace
}  // namespace transport_e2e
