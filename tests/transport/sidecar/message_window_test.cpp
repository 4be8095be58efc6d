/*
 * Checks that reading a long conversation can be made cheaper without changing the page shown.
 * message_window validates the whole body as JSON but builds at most kSnapshotWindow of its
 * messages, and the page cut from that must equal the page cut from a full parse, which serves as
 * the reference. MessagesMemo then spares the parse when a reply's bytes repeat, while the session
 * listing is judged on each call.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>

#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"
#include "tenvora_remote_transport/sidecar/followed_snapshot.hpp"
#include "tenvora_remote_transport/sidecar/message_window.hpp"

namespace {

namespace json = boost::json;
using namespace tenvora_remote_transport;

// A page is given only for a listed conversation, so the tests that cut pages share this listing
// of c1.
const json::value kSessions =
    json::parse(R"({"sessions":[{"session_id":"c1","liveness":"idle"}]})");

// A history of `count` messages, some of them nested deep or not messages at all, as its bytes.
std::string history_text(std::size_t count) {
  json::array messages;
  for (std::size_t i = 0; i < count; ++i) {
    // The order of these branches matters where both fit: 31 leaves 3 when divided by 7 and 1 when
    // divided by 5, and becomes a bare string.
    if (i % 7 == 3) {
      messages.push_back(json::parse(R"("a bare string")"));
    } else if (i % 5 == 1) {
      messages.push_back(json::object{
          {"role", "assistant"},
          {"content", json::array{json::object{{"type", "text"}, {"text", "m" + std::to_string(i)}},
                                  json::array{1, -0.5, nullptr, true}}}});
    } else {
      // The quotation marks and the backslash are escaped in the bytes, so finding a message's end
      // takes more than looking for the next quotation mark.
      messages.push_back(json::object{{"role", i % 2 ? "user" : "assistant"},
                                      {"content", "m" + std::to_string(i) + " \"q\" \\ ok"}});
    }
  }
  // The messages key inside tail holds 5 and is not the history: only the one at the top level
  // counts.
  return json::serialize(json::object{{"other", json::array{1, 2}},
                                      {"messages", std::move(messages)},
                                      {"tail", json::object{{"messages", 5}}}});
}

// Only the window is built, and the page cut from it is the page cut from the whole history.
TEST(MessageWindow, GivesThePageOfTheWholeHistory) {
  for (const std::size_t count : {0u, 1u, 59u, 60u, 61u, 150u}) {
    const std::string body = history_text(count);
    const json::value whole = json::parse(body);
    // For 150 messages the ends are none, 0, 75 and 150; for an empty history the three given ends
    // coincide.
    for (const std::optional<std::uint64_t> end :
         {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0),
          std::optional<std::uint64_t>(count / 2), std::optional<std::uint64_t>(count)}) {
      auto window = message_window(body, end, kSnapshotWindow);
      ASSERT_TRUE(window) << window.error();
      const auto& list = window->at("messages").as_array();
      // Messages that were not built stay in the list as null, so positions are those of the whole
      // history and end means the same in both.
      ASSERT_EQ(list.size(), count);
      std::size_t built = 0;
      // history_text writes no null as a message, so a null here is one that was skipped.
      for (const auto& m : list) built += m.is_null() ? 0 : 1;
      EXPECT_LE(built, kSnapshotWindow) << count;
      auto expected = safe_conversation_snapshot_page(kSessions, whole, "c1", end);
      auto got = safe_conversation_snapshot_page(kSessions, *window, "c1", end);
      ASSERT_TRUE(expected && got) << count;
      EXPECT_EQ(got->page.items_json, expected->page.items_json) << count;
      EXPECT_EQ(got->page.has_more, expected->page.has_more) << count;
      EXPECT_EQ(got->page.older_cursor, expected->page.older_cursor) << count;
    }
  }
}

TEST(MessageWindow, ShapesAndTextsOfTheWholeRead) {
  // The json flag tells whether the whole body is valid, has_messages whether the last top-level
  // messages key holds an array. A repeated key can therefore drop an earlier array or replace an
  // earlier text.
  const struct {
    const char* body;
    bool json;
    bool has_messages;
  } cases[] = {
      {R"({"messages":[]})", true, true},
      {R"({"messages":{}})", true, false},
      {R"([{"messages":[]}])", true, false},
      {R"({"messages":[],"messages":"later"})", true, false},
      {R"({"messages":"earlier","messages":[{"role":"user","content":"x"}]})", true, true},
      {R"({"messages":[1,2,]})", false, false},
      {R"({"messages":[]} trailing)", false, false},
      {R"({"messages":[{"role":"user","content":"x"})", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    // An error counts even after the messages were read: trailing words or a missing bracket
    // refuse the whole body.
    auto window = message_window(c.body, std::nullopt, kSnapshotWindow);
    EXPECT_EQ(static_cast<bool>(window), c.json) << c.body;
    if (!window) {
      EXPECT_EQ(window.error(), "invalid local sidecar response") << c.body;
      continue;
    }
    // A body that is an array must still give an object here, since as_object throws on any other
    // kind.
    EXPECT_EQ(window->as_object().contains("messages"), c.has_messages) << c.body;
  }
}

// A follower reads the same reply every period: its bytes are read as JSON once.
TEST(MessagesMemo, AReplyWhoseBytesDidNotChangeIsNotParsedAgain) {
  MessagesMemo memo;
  const std::string first = history_text(100);
  auto page = remembered_snapshot_page(memo, kSessions, first, "c1");
  ASSERT_TRUE(page) << page.error();
  for (int i = 0; i < 5; ++i) {
    auto again = remembered_snapshot_page(memo, kSessions, first, "c1");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->page.items_json, page->page.items_json);
  }
  // Six reads of the same bytes, one parse.
  EXPECT_EQ(memo.parses(), 1u);

  const std::string longer = history_text(101);
  auto changed = remembered_snapshot_page(memo, kSessions, longer, "c1");
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->page.items_json, page->page.items_json);
  EXPECT_EQ(memo.parses(), 2u);
  // A reply that is not JSON is read again next time, then the good one again.
  EXPECT_FALSE(remembered_snapshot_page(memo, kSessions, "{", "c1"));
  EXPECT_FALSE(remembered_snapshot_page(memo, kSessions, "{", "c1"));
  // Both failed reads count, 2 + 2 = 4. They also displace the longer history, so reading that
  // again below makes 5.
  EXPECT_EQ(memo.parses(), 4u);
  ASSERT_TRUE(remembered_snapshot_page(memo, kSessions, longer, "c1"));
  EXPECT_EQ(memo.parses(), 5u);
  // The listing is read each time: a conversation no longer listed is gone at once.
  const json::value none = json::parse(R"({"sessions":[]})");
  // The body is the one just read with success, so the empty listing alone causes the failure.
  auto gone = remembered_snapshot_page(memo, none, longer, "c1");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(conversation_is_gone(tenvora::Result<SnapshotPage>(std::move(gone).take_error())));
}

}  // namespace
