/*
 * Reads conversation list and snapshot pages over loopback HTTP from a dev agent server, and
 * checks the pages, the error texts and the requests that were made. The server is started once
 * for the suite and shared by its tests, so SetUp empties it before each one. A test seeds
 * conversations and histories through the control paths, then runs one of the two page readers to
 * its end with list_page or snapshot. The returned JSON is reduced to short names and compared
 * with a generated range. Seeding has to come before reading, and a snapshot needs its
 * conversation listed as well as its history seeded.
 */
#include <gtest/gtest.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/net/http_client.hpp"
#include "support/dev_agent_server.hpp"
#include "support/run.hpp"
#include "tenvora_remote_transport/sidecar/conversation_list_page.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"

namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using namespace tenvora_remote_transport;
using namespace std::chrono_literals;

// The server is started with this token, and both the control calls and the readers' config carry
// it. The wrong-token case uses another text of the same length, so only the content differs.
const std::string kToken(64, 'e');
// Long enough for any answer on loopback; the faults that never answer are given a short one.
constexpr auto kLimit = std::chrono::milliseconds(10'000);
// Both cases without an answer wait this limit out. The list case is read twice, once by snapshot
// and once by list_page, and the messages case once, so together they add about 0.9 seconds.
constexpr auto kShortLimit = std::chrono::milliseconds(300);

// The strings are taken by value because the coroutine body runs after the call returns;
// references to the caller's temporaries could dangle by then.
asio::awaitable<std::string> control_call(std::string url, std::string method, std::string body) {
  auto client = fw::net::HttpClient::make();
  fw::net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = {{"x-quillomast-token", kToken}, {"content-type", "application/json"}};
  request.body = std::move(body);
  request.time_limit = 10s;
  auto fetching = client->fetch(std::move(request), 64 << 20);
  // An awaitable can only be moved, so the named local has to be handed over with std::move.
  auto fetched = co_await std::move(fetching);
  // A failed fetch comes back as plain text that is not JSON, so json::parse in control throws and
  // the test fails with an exception instead of going on with an unprepared server.
  co_return fetched ? fetched->body : "failed: " + fetched.error();
}

class ConversationPagesOnTheDevAgentServer : public ::testing::Test {
 protected:
  // What one test leaves on this server is still there for the next, which is why SetUp clears it.
  static void SetUpTestSuite() {
    server_ = std::make_unique<artifact_test::DevAgentServer>(kToken);
  }
  static void TearDownTestSuite() { server_.reset(); }

  // The recorded requests are cleared last because the listing and the deletions above go to the
  // same /v1/sessions paths that tests count. Cleared earlier, they would show up in
  // recorded_paths.
  void SetUp() override {
    control("POST", "/__control/reset", "{}");
    // Only the conversations each test seeds.
    const auto sessions = control("GET", "/v1/sessions", "");
    // The loop walks a parsed copy of the list, so deleting on the server does not disturb it.
    for (const auto& session : sessions.at("sessions").as_array()) {
      const std::string id(session.at("session_id").as_string());
      control("DELETE", "/v1/sessions/" + id, "");
    }
    control("DELETE", "/__control/requests", "");
  }

  // Blocks until the answer is in, so a test can rely on a seed or fault being accepted before its
  // next line. Every control answer has to be JSON, or the parse throws.
  static json::value control(std::string method, const std::string& path, std::string body) {
    auto calling = control_call(server_->http_url() + path, std::move(method), std::move(body));
    const std::string text = net_test::run(std::move(calling));
    return json::parse(text);
  }

  // The readers get the server's ws address although their requests are plain GETs, while control
  // uses the http address of the same server.
  static tenvora_remote::SidecarConfig config() {
    tenvora_remote::SidecarConfig out;
    out.sidecar_url = server_->ws_url();
    out.sidecar_token = kToken;
    return out;
  }

  // Ids and titles are numbered from 0 in list order, so the position in the list can be read from
  // the id: conv_30 is the first entry of the second page. All are idle, so their snapshots are
  // not active.
  static void seed_conversations(std::size_t count, const std::string& prefix) {
    json::array sessions;
    for (std::size_t i = 0; i < count; ++i)
      sessions.push_back(json::object{{"session_id", prefix + std::to_string(i)},
                                      {"title", "Title " + std::to_string(i)},
                                      {"liveness", "idle"}});
    control("POST", "/__control/seed", json::serialize(json::object{{"sessions", sessions}}));
  }

  // Messages m0…m{count-1}, each `size` bytes, as arrays of parts and as nested "content".
  static void seed_history(const std::string& id, std::size_t count, std::size_t size) {
    json::array messages;
    for (std::size_t i = 0; i < count; ++i) {
      std::string text = "m" + std::to_string(i);
      // The dots bring the text up to size and give field_of a place to cut: with size 10, message
      // 7 is m7 and eight dots. A name already as long as size is left whole.
      if (text.size() < size) text.append(size - text.size(), '.');
      json::value content =
          i % 2 ? json::value(json::array{json::object{{"type", "text"}, {"text", text}}})
                : json::value(json::object{{"content", text}});
      messages.push_back(json::object{{"role", i % 2 ? "assistant" : "user"},
                                      {"content", std::move(content)},
                                      {"ts", 1765500000 + i}});
    }
    json::object history;
    history[id] = std::move(messages);
    control("POST", "/__control/seed", json::serialize(json::object{{"history", history}}));
  }

  // The text is sent as it stands, so the caller writes the JSON. To run without faults the tests
  // post a null http and an empty non_json list.
  static void set_faults(const std::string& faults) {
    control("POST", "/__control/faults", faults);
  }

  // Paths come in the order recorded, repeats included, so comparing the whole vector checks both
  // the number and the order of requests.
  static std::vector<std::string> recorded_paths() {
    std::vector<std::string> out;
    const auto requests = control("GET", "/__control/requests", "");
    for (const auto& r : requests.at("requests").as_array())
      out.emplace_back(r.at("path").as_string());
    return out;
  }

  // The default config is built anew at each call, from the running server's address. An empty
  // cursor asks for the first page.
  static tenvora::Result<ConversationPage> list_page(std::string cursor,
                                                     tenvora_remote::SidecarConfig with = config(),
                                                     std::chrono::milliseconds limit = kLimit) {
    auto reading = desktop_conversation_list_page(std::move(with), std::move(cursor), limit);
    return net_test::run(std::move(reading));
  }

  // An empty cursor asks for the latest messages; otherwise the cursor is the index just past the
  // last message wanted.
  static tenvora::Result<SnapshotPage> snapshot(std::string id, std::string cursor,
                                                tenvora_remote::SidecarConfig with = config(),
                                                std::chrono::milliseconds limit = kLimit) {
    auto reading = desktop_conversation_snapshot_page(std::move(with), std::move(id),
                                                      std::move(cursor), limit);
    return net_test::run(std::move(reading));
  }

  // Cuts each value at its first dot to drop the padding of seed_history. A value without a dot is
  // kept whole, since find then gives npos. Ids and names under test must therefore contain no
  // dot.
  static std::vector<std::string> field_of(const std::string& items_json, std::string_view key) {
    std::vector<std::string> out;
    const json::value parsed = json::parse(items_json);
    for (const auto& item : parsed.as_array()) {
      std::string text(item.at(key).as_string());
      out.push_back(text.substr(0, text.find('.')));
    }
    return out;
  }

  // The range leaves out its end: from 60 to 75 gives fifteen names, and 75 to 75 gives none.
  static std::vector<std::string> names(std::string_view prefix, std::size_t from, std::size_t to) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < to; ++i) out.push_back(std::string(prefix) + std::to_string(i));
    return out;
  }

  // Null outside the suite's run, and the helpers above dereference it, so they work only between
  // SetUpTestSuite and TearDownTestSuite.
  static inline std::unique_ptr<artifact_test::DevAgentServer> server_;
};

// A cursor here is the offset of the page's first entry, thirty entries to a page. The offset 75
// equals the length of the list and gives an empty last page, not an error. A leading plus is
// accepted but not repeated in the next cursor.
TEST_F(ConversationPagesOnTheDevAgentServer, TheListPagesThroughSeventyFiveConversations) {
  seed_conversations(75, "conv_");
  const struct {
    std::string cursor;
    std::size_t from, to;
    bool has_more;
    std::string older_cursor;
  } cases[] = {{"", 0, 30, true, "30"},
               {"30", 30, 60, true, "60"},
               {"+30", 30, 60, true, "60"},
               {"60", 60, 75, false, ""},
               {"75", 75, 75, false, ""}};
  for (const auto& c : cases) {
    auto page = list_page(c.cursor);
    // GoogleTest evaluates the streamed message only when the assertion fails, so error() is not
    // asked of a page that was read.
    ASSERT_TRUE(page) << c.cursor << ": " << page.error();
    EXPECT_EQ(field_of(page->items_json, "conversation_id"), names("conv_", c.from, c.to));
    EXPECT_EQ(page->has_more, c.has_more) << c.cursor;
    EXPECT_EQ(page->older_cursor, c.older_cursor) << c.cursor;
  }
  // Every page was one GET with the token and no caching.
  const auto requests = control("GET", "/__control/requests", "");
  // The count also relies on control calls not being recorded, since the seeding above came after
  // SetUp cleared the list.
  ASSERT_EQ(requests.at("requests").as_array().size(), std::size(cases));
  for (const auto& r : requests.at("requests").as_array()) {
    EXPECT_EQ(r.at("method").as_string(), "GET");
    EXPECT_EQ(r.at("path").as_string(), "/v1/sessions");
    EXPECT_EQ(r.at("headers").at("x-quillomast-token").as_string(), kToken);
    EXPECT_EQ(r.at("headers").at("cache-control").as_string(), "no-store");
  }

  // Drops the five GETs above, so that the final check sees only what the refused cursors caused.
  control("DELETE", "/__control/requests", "");
  for (const std::string cursor : {"76", "99999999999999999999", "+", "1e3"}) {
    auto page = list_page(cursor);
    ASSERT_FALSE(page) << cursor;
    EXPECT_EQ(page.error(), "invalid conversation list cursor") << cursor;
  }
  // Only "76" needed the list to be refused; the others never reached the agent server.
  EXPECT_EQ(recorded_paths(), std::vector<std::string>{"/v1/sessions"});
}

// Two reads without a change must give equal pages. Without that check, the difference found after
// the rename could come from output that varies by itself.
TEST_F(ConversationPagesOnTheDevAgentServer, ARenamedConversationChangesTheFirstPage) {
  seed_conversations(3, "conv_");
  auto before = list_page("");
  ASSERT_TRUE(before) << before.error();
  auto unchanged = list_page("");
  ASSERT_TRUE(unchanged) << unchanged.error();
  EXPECT_EQ(*unchanged, *before);
  control("PATCH", "/v1/sessions/conv_1", R"({"title":"Renamed"})");
  auto after = list_page("");
  ASSERT_TRUE(after) << after.error();
  EXPECT_NE(after->items_json, before->items_json);
  EXPECT_NE(after->items_json.find(R"("title":"Renamed")"), std::string::npos);
}

// Snapshot pages run backwards, sixty messages at a time: cursor 90 is the end of the window, so
// it shows 30 to 89 and hands back 30. The last window holds just the thirty messages left, and
// its cursor is empty.
TEST_F(ConversationPagesOnTheDevAgentServer,
       AConversationOfAHundredFiftyMessagesPagesBackToTheStart) {
  seed_conversations(2, "conv_");
  seed_history("conv_1", 150, 10);
  const struct {
    std::string cursor;
    std::size_t from, to;
    bool has_more;
    std::string older_cursor;
  } cases[] = {{"", 90, 150, true, "90"}, {"90", 30, 90, true, "30"}, {"30", 0, 30, false, ""}};
  for (const auto& c : cases) {
    auto page = snapshot("conv_1", c.cursor);
    ASSERT_TRUE(page) << c.cursor << ": " << page.error();
    EXPECT_EQ(field_of(page->page.items_json, "content"), names("m", c.from, c.to));
    EXPECT_EQ(page->page.has_more, c.has_more);
    EXPECT_EQ(page->page.older_cursor, c.older_cursor);
    EXPECT_FALSE(page->active);
  }
  // Each snapshot reads the list first and the messages second, so three pages make six requests.
  // The check stands before the refused cursor below, whose requests would lengthen the list.
  EXPECT_EQ(recorded_paths(),
            (std::vector<std::string>{"/v1/sessions", "/v1/sessions/conv_1/messages",
                                      "/v1/sessions", "/v1/sessions/conv_1/messages",
                                      "/v1/sessions", "/v1/sessions/conv_1/messages"}));
  auto beyond = snapshot("conv_1", "151");
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), "invalid conversation cursor");
  EXPECT_FALSE(conversation_is_gone(beyond));
}

// Sixty texts of 1,000 bytes are 60,000 bytes, so the byte bound and not the message count decides
// the page. The newest message must stay, and the cut falls on the old end.
TEST_F(ConversationPagesOnTheDevAgentServer, LongHistoriesAndLargeMessagesStillOpen) {
  seed_conversations(1, "conv_");
  // About 800 KB of stored messages, the last sixty of them over the size of one page.
  seed_history("conv_0", 800, 1000);
  auto page = snapshot("conv_0", "");
  ASSERT_TRUE(page) << page.error();
  EXPECT_LE(page->page.items_json.size(), kSnapshotItemsMaxBytes);
  const auto shown = field_of(page->page.items_json, "content");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "m799");
  EXPECT_TRUE(page->page.has_more);
  // The cursor is the index of the oldest message shown. As the next window ends just before it,
  // the dropped messages come up there and none is skipped.
  EXPECT_EQ("m" + page->page.older_cursor, shown.front());
}

TEST_F(ConversationPagesOnTheDevAgentServer, OnlyAConversationNoLongerListedIsGone) {
  seed_conversations(2, "conv_");
  seed_history("conv_0", 3, 5);
  auto missing = snapshot("conv_9", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "conversation is unavailable");
  EXPECT_TRUE(conversation_is_gone(missing));
  // Its messages were never asked for.
  EXPECT_EQ(recorded_paths(), std::vector<std::string>{"/v1/sessions"});

  // Shows that the conversation opens while it is listed, so the result after the deletion can be
  // put down to the deletion.
  ASSERT_TRUE(snapshot("conv_0", ""));
  control("DELETE", "/v1/sessions/conv_0", "");
  auto deleted = snapshot("conv_0", "");
  EXPECT_TRUE(conversation_is_gone(deleted));

  // A messages request failing for a listed conversation says nothing about its existence.
  set_faults(R"({"non_json":["/v1/sessions/conv_1/messages"]})");
  auto failing = snapshot("conv_1", "");
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error(), "local sidecar response failed");
  EXPECT_FALSE(conversation_is_gone(failing));
  set_faults(R"({"non_json":[]})");
}

// Each row sets its faults, reads a snapshot and, where the fault or config touches the list too,
// reads the list and expects the same text. None of the errors may count as a gone conversation,
// because a failed read does not show that it was deleted.
TEST_F(ConversationPagesOnTheDevAgentServer, SidecarFailuresComeBackWithTheirTexts) {
  seed_conversations(1, "conv_");
  seed_history("conv_0", 2, 5);
  auto wrong_token = config();
  wrong_token.sidecar_token = std::string(64, 'f');
  auto no_token = config();
  no_token.sidecar_token.clear();
  auto closed_port = config();
  closed_port.sidecar_url = "ws://127.0.0.1:1";
  auto remote_host = config();
  remote_host.sidecar_url = "ws://192.168.1.10:8765";
  // One more than the bound, as text to be spliced into the fault JSON, so these rows follow the
  // constant if it changes. The row of 524,289 bytes, one over half a mebibyte, must still be
  // read.
  const std::string over = std::to_string(kConversationReadLimit + 1);
  const struct {
    std::string name;
    std::string faults;  // an empty text: none
    tenvora_remote::SidecarConfig with;
    std::chrono::milliseconds limit;
    std::string error;  // empty: the page is read
  } cases[] = {
      {"no answer on the list", R"({"http":{"/v1/sessions":{"never":true}}})", config(),
       kShortLimit, "local sidecar request failed"},
      {"no answer on the messages", R"({"http":{"/v1/sessions/conv_0/messages":{"never":true}}})",
       config(), kShortLimit, "local sidecar request failed"},
      {"not 200", R"({"non_json":["/v1/sessions"]})", config(), kLimit,
       "local sidecar response failed"},
      {"not JSON", R"({"http":{"/v1/sessions/conv_0/messages":{"not_json":true}}})", config(),
       kLimit, "invalid local sidecar response"},
      {"cut short", R"({"http":{"/v1/sessions":{"cut_short":true}}})", config(), kLimit,
       "local sidecar response failed"},
      {"declared over the bound", R"({"http":{"/v1/sessions":{"declared_length":)" + over + "}}}",
       config(), kLimit, "local sidecar response failed"},
      // Its true length is over the bound too, so it is refused before it is read.
      {"over the bound", R"({"http":{"/v1/sessions":{"body_bytes":)" + over + "}}}", config(),
       kLimit, "local sidecar response failed"},
      {"over half a mebibyte", R"({"http":{"/v1/sessions/conv_0/messages":{"body_bytes":524289}}})",
       config(), kLimit, ""},
      {"wrong token", "", wrong_token, kLimit, "local sidecar response failed"},
      {"no token", "", no_token, kLimit, "local sidecar authentication is unavailable"},
      {"nobody listening", "", closed_port, kLimit, "local sidecar request failed"},
      {"not loopback", "", remote_host, kLimit, "invalid local sidecar URL"},
  };
  for (const auto& c : cases) {
    set_faults(c.faults.empty() ? R"({"http":null,"non_json":[]})" : c.faults);
    auto page = snapshot("conv_0", "", c.with, c.limit);
    if (c.error.empty()) {
      EXPECT_TRUE(page) << c.name << ": " << page.error();
    } else {
      ASSERT_FALSE(page) << c.name;
      EXPECT_EQ(page.error(), c.error) << c.name;
      EXPECT_FALSE(conversation_is_gone(page)) << c.name;
    }
    // The list reads the same reply with the same texts.
    const bool list_faulted = c.faults.find("\"/v1/sessions\"") != std::string::npos;
    if (list_faulted || c.faults.empty()) {
      auto list = list_page("", c.with, c.limit);
      if (c.error.empty()) {
        EXPECT_TRUE(list) << c.name;
      } else {
        ASSERT_FALSE(list) << c.name;
        EXPECT_EQ(list.error(), c.error) << c.name;
      }
    }
    // Taken off after each row, so the last row's fault does not stay behind when the loop ends.
    set_faults(R"({"http":null,"non_json":[]})");
  }
}

}  // namespace
