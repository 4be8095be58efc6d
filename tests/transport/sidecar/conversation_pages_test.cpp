/*
 * Checks page cursors, list entries and pages, message texts and snapshot pages on JSON built in
 * memory, with no server involved. Small builders make a numbered session list or history, the
 * page functions turn it into a page, and the page's items_json is parsed back into names to
 * compare with an expected range. List pages run forward from an offset, while snapshot pages run
 * backward from an end index, and tests follow the returned cursors to the start of the history.
 * The size tests go one step further and put the page into the event that carries it, because the
 * byte bound is meant for the escaped form.
 */
#include <gtest/gtest.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tenvora_remote/protocol/remote_event.hpp"
#include "tenvora_remote_transport/sidecar/conversation_list_page.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"
#include "tenvora_remote_transport/sidecar/message_content.hpp"
#include "tenvora_remote_transport/sidecar/snapshot_event.hpp"
#include "tenvora_remote_transport/sidecar/text_guards.hpp"

namespace {

namespace json = boost::json;
using namespace tenvora_remote_transport;

// Session i has the id c followed by i, so ids double as positions. Tests that need a damaged or
// working entry change one element afterwards.
json::value sessions_of(std::size_t count, std::string_view liveness = "idle") {
  json::array list;
  for (std::size_t i = 0; i < count; ++i) {
    list.push_back(json::object{{"session_id", "c" + std::to_string(i)},
                                {"title", "Conversation " + std::to_string(i)},
                                {"liveness", liveness},
                                {"updated_at", "2026-12-01T10:00:00Z"}});
  }
  return json::object{{"sessions", std::move(list)}};
}

// Throws when an item lacks the key or holds something other than a string, so a malformed page
// fails the test and is not passed over.
std::vector<std::string> ids_of(const std::string& items_json, std::string_view key) {
  std::vector<std::string> out;
  const json::value parsed = json::parse(items_json);
  for (const auto& item : parsed.as_array()) out.emplace_back(item.as_object().at(key).as_string());
  return out;
}

// The end is left out, so the range matches the from and to of the case tables: 60 to 75 names
// fifteen items.
std::vector<std::string> names(std::string_view prefix, std::size_t from, std::size_t to) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < to; ++i) out.push_back(std::string(prefix) + std::to_string(i));
  return out;
}

// The largest 64-bit value is accepted with or without the plus, and one more is refused instead
// of wrapping round to 0. Leading zeros do not matter: 007 is 7. The last row is a full-width
// digit, which is refused because only the ASCII digits count.
TEST(PageCursor, ReadsUnsignedDecimalsWithOneOptionalPlus) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::string text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"30", 30},
      {"+30", 30},
      {"007", 7},
      {"18446744073709551615", kMax},
      {"+18446744073709551615", kMax},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1a", std::nullopt},
      {"0x10", std::nullopt},
      {"３", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_page_cursor(c.text), c.value) << c.text;
}

// There is more when offset plus thirty stays below the length: 44 + 30 = 74 leaves one entry and
// gives the cursor 74, while 45 + 30 = 75 reaches the end and gives none. An offset need not be a
// multiple of thirty.
TEST(ConversationListPage, PagesOfThirtyWithCursorsToTheNextPage) {
  const auto list = sessions_of(75);
  const struct {
    std::uint64_t offset;
    std::size_t from, to;
    bool has_more;
    std::string older_cursor;
  } cases[] = {
      {0, 0, 30, true, "30"},  {30, 30, 60, true, "60"}, {60, 60, 75, false, ""},
      {45, 45, 75, false, ""}, {44, 44, 74, true, "74"}, {74, 74, 75, false, ""},
      {75, 75, 75, false, ""},
  };
  for (const auto& c : cases) {
    auto page = safe_conversation_list_page(list, c.offset);
    ASSERT_TRUE(page) << c.offset << ": " << page.error();
    EXPECT_EQ(ids_of(page->items_json, "conversation_id"), names("c", c.from, c.to)) << c.offset;
    EXPECT_EQ(page->has_more, c.has_more) << c.offset;
    EXPECT_EQ(page->older_cursor, c.older_cursor) << c.offset;
  }
  // An empty page is still a JSON array, so a reader can parse it like any other.
  EXPECT_EQ(safe_conversation_list_page(list, 75)->items_json, "[]");
  // Adding thirty to the largest value would wrap round to 29, so this case catches a bound check
  // made on the sum instead of on the offset.
  for (const std::uint64_t beyond :
       {std::uint64_t{76}, std::numeric_limits<std::uint64_t>::max()}) {
    auto page = safe_conversation_list_page(list, beyond);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(), "invalid conversation list cursor");
  }
}

// The whole text is compared, so key order and spacing count. Boost.JSON writes keys in the order
// they were inserted, which means the code that builds the entry decides this order. Members
// outside the four, here agent and pinned, must not be passed on.
TEST(ConversationListPage, WritesFourKeysInOrderAndCompact) {
  const auto list =
      json::parse(R"({"sessions":[{"session_id":"s-1","title":"Plan \"Q4\"","liveness":"working",)"
                  R"("updated_at":"2026-12-01T10:00:00.123+01:00","agent":"x","pinned":true}]})");
  auto page = safe_conversation_list_page(list, 0);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->items_json, R"([{"active":true,"conversation_id":"s-1","title":"Plan \"Q4\"",)"
                              R"("updated_at":"2026-12-01T10:00:00.123+01:00"}])");
}

// A bad title, time or liveness is replaced and the entry stays, but a bad id loses the whole
// entry, since nothing could be opened with it. A missing title gets a default name, while an
// empty one becomes a single space. The time is checked for its characters and length, not as a
// date: eighty digits pass and eighty-one do not, and the letters UTC are refused although the T
// is accepted.
TEST(ConversationListPage, EntriesTakeOnlySafeValues) {
  const std::string title300(300, 't');
  const std::string id128(128, 'a');
  const struct {
    std::string name;
    std::string session;  // one element of "sessions"
    // Without a value the session must be left out of the list.
    std::optional<std::string> entry;
  } cases[] = {
      {"no title", R"({"session_id":"a"})",
       R"({"active":false,"conversation_id":"a","title":"New conversation","updated_at":""})"},
      {"title not a string", R"({"session_id":"a","title":7})",
       R"({"active":false,"conversation_id":"a","title":"New conversation","updated_at":""})"},
      {"empty title", R"({"session_id":"a","title":""})",
       R"({"active":false,"conversation_id":"a","title":" ","updated_at":""})"},
      {"long title", R"({"session_id":"a","title":")" + title300 + R"("})",
       R"({"active":false,"conversation_id":"a","title":")" + std::string(240, 't') +
           R"(","updated_at":""})"},
      {"title of quotes cut by its escaped size",
       R"({"session_id":"a","title":")" +
           [] {
             // Writes the backslash and the quotation mark as two characters, because this text is
             // put inside JSON source. The 300 marks take 600 bytes there, and 240 of them are
             // kept, the same count as for plain letters.
             std::string q;
             for (int i = 0; i < 300; ++i) q += "\\\"";
             return q;
           }() +
           R"("})",
       R"({"active":false,"conversation_id":"a","title":")" +
           [] {
             std::string q;
             for (int i = 0; i < 240; ++i) q += "\\\"";
             return q;
           }() +
           R"(","updated_at":""})"},
      {"working", R"({"session_id":"a","title":"t","liveness":"working"})",
       R"({"active":true,"conversation_id":"a","title":"t","updated_at":""})"},
      {"Working", R"({"session_id":"a","title":"t","liveness":"Working"})",
       R"({"active":false,"conversation_id":"a","title":"t","updated_at":""})"},
      {"idle", R"({"session_id":"a","title":"t","liveness":"idle"})",
       R"({"active":false,"conversation_id":"a","title":"t","updated_at":""})"},
      {"liveness not a string", R"({"session_id":"a","title":"t","liveness":true})",
       R"({"active":false,"conversation_id":"a","title":"t","updated_at":""})"},
      {"time with a space and offset",
       R"({"session_id":"a","title":"t","updated_at":"2026-12-01 10:00:00 +02:00"})",
       R"({"active":false,"conversation_id":"a","title":"t","updated_at":"2026-12-01 10:00:00 +02:00"})"},
      {"time in UTC words",
       R"({"session_id":"a","title":"t","updated_at":"2026-12-01T10:00:00 UTC"})",
       R"({"active":false,"conversation_id":"a","title":"t","updated_at":""})"},
      {"time of 80 bytes",
       R"({"session_id":"a","title":"t","updated_at":")" + std::string(80, '1') + R"("})",
       R"({"active":false,"conversation_id":"a","title":"t","updated_at":")" +
           std::string(80, '1') + R"("})"},
      {"time of 81 bytes",
       R"({"session_id":"a","title":"t","updated_at":")" + std::string(81, '1') + R"("})",
       R"({"active":false,"conversation_id":"a","title":"t","updated_at":""})"},
      {"time as a number", R"({"session_id":"a","title":"t","updated_at":1765500000})",
       R"({"active":false,"conversation_id":"a","title":"t","updated_at":""})"},
      {"id of 128", R"({"session_id":")" + id128 + R"(","title":"t"})",
       R"({"active":false,"conversation_id":")" + id128 + R"(","title":"t","updated_at":""})"},
      {"id of 129", R"({"session_id":")" + id128 + R"(a","title":"t"})", std::nullopt},
      {"id with a slash", R"({"session_id":"a/b","title":"t"})", std::nullopt},
      {"id with a dot", R"({"session_id":"a.b","title":"t"})", std::nullopt},
      {"empty id", R"({"session_id":"","title":"t"})", std::nullopt},
      {"id a number", R"({"session_id":12,"title":"t"})", std::nullopt},
      {"no id", R"({"title":"t"})", std::nullopt},
      {"not an object", R"("a")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto entry = conversation_list_entry(json::parse(c.session));
    // Both must hold a value or both lack one, so the expected text below can be read whenever the
    // entry exists.
    ASSERT_EQ(entry.has_value(), c.entry.has_value()) << c.name;
    if (entry) {
      EXPECT_EQ(json::serialize(*entry), *c.entry) << c.name;
    }
  }
}

// Offsets count positions in the agent's list, not entries shown. Of the first thirty sessions two
// are unusable, so the page shows 28, yet its cursor is still 30. Filling the page up with c30
// would make the cursor disagree with the list.
TEST(ConversationListPage, LeftOutSessionsStillTakeTheirPlaceInThePage) {
  auto list = sessions_of(31);
  auto& sessions = list.as_object()["sessions"].as_array();
  sessions[3] = "not a session";
  sessions[7].as_object()["session_id"] = "bad/id";
  auto page = safe_conversation_list_page(list, 0);
  ASSERT_TRUE(page) << page.error();
  auto expected = names("c", 0, 30);
  // The higher index goes first: removing index 3 beforehand would shift c7 to index 6 and the
  // second erase would take c8.
  expected.erase(expected.begin() + 7);
  expected.erase(expected.begin() + 3);
  EXPECT_EQ(ids_of(page->items_json, "conversation_id"), expected);
  EXPECT_TRUE(page->has_more);
  EXPECT_EQ(page->older_cursor, "30");
}

// An answer of the wrong shape is an error and not an empty list, which would look like an agent
// without conversations. The key is matched with its case, so Sessions does not count.
TEST(ConversationListPage, RefusesARepliesWithoutASessionsArray) {
  for (const char* reply : {R"({})", R"({"sessions":{}})", R"({"sessions":"x"})", R"([])",
                            R"(null)", R"({"Sessions":[]})"}) {
    auto page = safe_conversation_list_page(json::parse(reply), 0);
    ASSERT_FALSE(page) << reply;
    EXPECT_EQ(page.error(), "invalid local conversation list") << reply;
  }
}

// ---- messages ----

std::optional<std::string> entry_of(std::string_view message) {
  // Turns the entry back into text, so the tables can compare key order and escaping along with
  // the values. A message left out gives no value.
  auto entry = snapshot_message_entry(json::parse(message));
  if (!entry) return std::nullopt;
  return json::serialize(*entry);
}

// Two levels of square brackets around "deep" give [["deep"]]. The message tables use it to stand
// just at the nesting limit and one level past it.
std::string wrapped(std::string_view open, std::string_view inner, std::string_view close,
                    int levels) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += open;
  out += inner;
  for (int i = 0; i < levels; ++i) out += close;
  return out;
}

TEST(MessageEntry, KeepsReadableTextOfUserAndAssistantMessages) {
  // Forty quoted parts, p0 to p39, with a comma before all but the first. That is eight more than
  // an entry takes.
  std::string parts40 = "[";
  for (int i = 0; i < 40; ++i) parts40 += (i ? ",\"p" : "\"p") + std::to_string(i) + "\"";
  parts40 += "]";
  std::string joined32;
  // The line break is written as a backslash and an n, since the expected text is serialized JSON,
  // in which a line break is escaped.
  for (int i = 0; i < 32; ++i) joined32 += (i ? "\\np" : "p") + std::to_string(i);

  // Four levels of nesting are read and a fifth is not, for arrays and content objects alike. In
  // an object a text string wins over content, but a text that is not a string falls through to
  // content. Blanks around a text are kept, while a text of nothing but blanks drops the message.
  // The literal in the NUL row is split after BD because the b that follows is a hex digit and
  // would be read as part of the escape.
  const struct {
    std::string name;
    std::string message;
    std::optional<std::string> entry;
  } cases[] = {
      {"plain", R"({"role":"user","content":"hi","ts":1})", R"({"content":"hi","role":"user"})"},
      {"assistant with tools", R"({"role":"assistant","content":"done","tool_calls":[]})",
       R"({"content":"done","role":"assistant"})"},
      {"parts", R"({"role":"user","content":[{"type":"text","text":"a"},{"type":"image"},"b"]})",
       R"({"content":"a\nb","role":"user"})"},
      {"text before content", R"({"role":"user","content":{"text":"t","content":"c"}})",
       R"({"content":"t","role":"user"})"},
      {"text not a string", R"({"role":"user","content":{"text":1,"content":"c"}})",
       R"({"content":"c","role":"user"})"},
      {"surrounding blanks kept", R"({"role":"user","content":"  hi \n"})",
       R"({"content":"  hi \n","role":"user"})"},
      {"four arrays deep", R"({"role":"user","content":)" + wrapped("[", "\"deep\"", "]", 4) + "}",
       R"({"content":"deep","role":"user"})"},
      {"five arrays deep", R"({"role":"user","content":)" + wrapped("[", "\"deep\"", "]", 5) + "}",
       std::nullopt},
      {"four content objects deep",
       R"({"role":"user","content":)" + wrapped(R"({"content":)", "\"deep\"", "}", 4) + "}",
       R"({"content":"deep","role":"user"})"},
      {"five content objects deep",
       R"({"role":"user","content":)" + wrapped(R"({"content":)", "\"deep\"", "}", 5) + "}",
       std::nullopt},
      {"first 32 parts", R"({"role":"user","content":)" + parts40 + "}",
       R"({"content":")" + joined32 + R"(","role":"user"})"},
      {"NUL replaced", R"({"role":"user","content":"a\u0000b"})",
       "{\"content\":\"a\xEF\xBF\xBD"
       "b\",\"role\":\"user\"}"},
      {"tool", R"({"role":"tool","content":"x"})", std::nullopt},
      {"notice", R"({"role":"notice","text":"x"})", std::nullopt},
      {"capitalised role", R"({"role":"User","content":"x"})", std::nullopt},
      {"no role", R"({"content":"x"})", std::nullopt},
      {"no content", R"({"role":"user","text":"x"})", std::nullopt},
      {"blank", R"({"role":"user","content":" \n\t "})", std::nullopt},
      {"empty", R"({"role":"assistant","content":""})", std::nullopt},
      {"number content", R"({"role":"assistant","content":5})", std::nullopt},
      {"parts without text", R"({"role":"assistant","content":[{"type":"image"}]})", std::nullopt},
      {"not an object", R"(["user","x"])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_of(c.message), c.entry) << c.name;
}

// Whichever limit is reached first cuts the text: 2,000 characters or 8,000 bytes once escaped.
// The control character is written as a six-byte escape, so 1,333 of them take 7,998 bytes and one
// more would make 8,004.
TEST(MessageEntry, LongTextIsCutByCharactersAndEscapedBytes) {
  const struct {
    std::string text;
    std::string kept;
  } cases[] = {
      {std::string(3000, 'x'), std::string(2000, 'x')},
      {std::string(2000, 'x'), std::string(2000, 'x')},
      // Three bytes each: 2,000 characters are 6,000 bytes, within the budget.
      {[] {
         // Even uncut, these 2,500 characters are 7,500 bytes, so it is the character limit that
         // cuts here. Counting bytes as characters would keep far fewer.
         std::string s;
         for (int i = 0; i < 2500; ++i) s += "\xE2\x82\xAC";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 2000; ++i) s += "\xE2\x82\xAC";
         return s;
       }()},
      // Six escaped bytes each: 1,333 fit in 8,000.
      {std::string(3000, '\x01'), std::string(1333, '\x01')},
  };
  for (const auto& c : cases) {
    // Built as an object and not parsed from text, so control characters can be put in without
    // escaping them first. The kept text is compared unescaped for the same reason.
    json::object message{{"role", "assistant"}, {"content", c.text}};
    auto entry = snapshot_message_entry(message);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->at("content").as_string(), c.kept);
  }
}

TEST(MessageEntry, StopsCollectingOnceTheBudgetIsFull) {
  // A huge first part leaves no room for the later ones, and the text is still cut whole.
  json::array parts{std::string(20'000, 'a'), "tail"};
  std::string out;
  safe_message_content::collect(parts, out, 0);
  EXPECT_EQ(out.find("tail"), std::string::npos);
  // Already 8,001 bytes, one past the budget. Collecting must then add nothing, not even the line
  // break that joins parts, so the size stays as it was.
  std::string before = "x";
  before.append(8'000, 'y');
  safe_message_content::collect(json::value("more"), before, 0);
  EXPECT_EQ(before.size(), 8'001u);
}

// ---- snapshot pages ----

json::value history_of(std::size_t count, std::size_t size = 5) {
  // Message i is named m followed by i and padded with dots to size, so message 0 is m0 and three
  // dots by default. Even messages are the user's and odd ones the assistant's.
  json::array list;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = "m" + std::to_string(i);
    if (text.size() < size) text.append(size - text.size(), '.');
    list.push_back(json::object{{"role", i % 2 ? "assistant" : "user"}, {"content", text}});
  }
  return json::object{{"messages", std::move(list)}};
}

// Cuts at the first dot to get the name back from the padded text, so only histories padded with
// dots can be read this way.
std::vector<std::string> message_names(const std::string& items_json) {
  std::vector<std::string> out;
  for (auto text : ids_of(items_json, "content")) out.push_back(text.substr(0, text.find('.')));
  return out;
}

// The window is the sixty messages before end, stopping at 0: end 61 shows 1 to 60 and leaves
// message 0 for cursor 1, while end 60 already shows everything. No end means the length of the
// history, so it gives the same page as 150. An end of 0 is an empty page, and 151 is past the
// history and refused.
TEST(SnapshotPage, PagesBackFromTheLatestSixtyMessages) {
  const auto sessions = sessions_of(3);
  const auto history = history_of(150);
  const struct {
    std::optional<std::uint64_t> end;
    std::size_t from, to;
    bool has_more;
    std::string older_cursor;
  } cases[] = {
      {std::nullopt, 90, 150, true, "90"},
      {150, 90, 150, true, "90"},
      {90, 30, 90, true, "30"},
      {30, 0, 30, false, ""},
      {60, 0, 60, false, ""},
      {61, 1, 61, true, "1"},
      {0, 0, 0, false, ""},
  };
  for (const auto& c : cases) {
    auto page = safe_conversation_snapshot_page(sessions, history, "c1", c.end);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(message_names(page->page.items_json), names("m", c.from, c.to));
    EXPECT_EQ(page->page.has_more, c.has_more);
    EXPECT_EQ(page->page.older_cursor, c.older_cursor);
    EXPECT_FALSE(page->active);
  }
  auto beyond = safe_conversation_snapshot_page(sessions, history, "c1", 151);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), "invalid conversation cursor");
  EXPECT_FALSE(conversation_is_gone(beyond));
}

TEST(SnapshotPage, ActiveComesFromTheConversationsOwnListing) {
  auto sessions = sessions_of(3);
  // Only c1 is set to working. Taking the state from the first entry, or from whether any
  // conversation works, would fail one of the two checks below.
  sessions.as_object()["sessions"].as_array()[1].as_object()["liveness"] = "working";
  const auto history = history_of(2);
  EXPECT_TRUE(safe_conversation_snapshot_page(sessions, history, "c1", std::nullopt)->active);
  EXPECT_FALSE(safe_conversation_snapshot_page(sessions, history, "c2", std::nullopt)->active);
  EXPECT_EQ(safe_conversation_snapshot_page(sessions, history, "c1", std::nullopt)->page.items_json,
            R"([{"content":"m0...","role":"user"},{"content":"m1...","role":"assistant"}])");
}

// The window is chosen before messages are dropped: of the sixty from 10 to 69 two have nothing to
// show, so 58 remain and the cursor stays 10. It must count stored messages, because the next page
// is cut from the same stored list.
TEST(SnapshotPage, MessagesWithoutTextTakeTheirPlaceInTheWindow) {
  auto history = history_of(70);
  auto& list = history.as_object()["messages"].as_array();
  list[69] = json::object{{"role", "tool"}, {"content", "output"}};
  list[20] = json::object{{"role", "user"}, {"content", "   "}};
  auto page = safe_conversation_snapshot_page(sessions_of(1), history, "c0", std::nullopt);
  ASSERT_TRUE(page) << page.error();
  auto expected = names("m", 10, 69);
  // The expected names start at m10, so index 10 is m20, the blank message. The tool message m69
  // is already left out by the end of the range.
  expected.erase(expected.begin() + 10);
  EXPECT_EQ(message_names(page->page.items_json), expected);
  EXPECT_EQ(page->page.older_cursor, "10");
}

// Gone needs a readable list that lacks the id. A list without its array proves nothing about the
// conversation, so that is an error of its own. The id is checked before it is looked up: c/0 is
// not listed either, yet it is reported as invalid and not as unavailable.
TEST(SnapshotPage, FailuresTellAGoneConversationFromABadAnswer) {
  const auto sessions = sessions_of(2);
  const auto history = history_of(3);
  const struct {
    std::string name;
    json::value sessions;
    json::value messages;
    std::string id;
    std::string error;
    bool gone;
  } cases[] = {
      {"not listed", sessions, history, "c9", "conversation is unavailable", true},
      {"listed entry not an object", json::parse(R"({"sessions":["c0"]})"), history, "c0",
       "conversation is unavailable", true},
      {"no sessions", json::parse("{}"), history, "c0", "invalid local conversation list", false},
      {"sessions not an array", json::parse(R"({"sessions":{"c0":{}}})"), history, "c0",
       "invalid local conversation list", false},
      {"no messages", sessions, json::parse("{}"), "c0", "invalid local conversation snapshot",
       false},
      {"messages not an array", sessions, json::parse(R"({"messages":"x"})"), "c0",
       "invalid local conversation snapshot", false},
      {"bad id", sessions, history, "c/0", "invalid conversation id", false},
      {"empty id", sessions, history, "", "invalid conversation id", false},
      {"id too long", sessions, history, std::string(129, 'c'), "invalid conversation id", false},
  };
  for (const auto& c : cases) {
    auto page = safe_conversation_snapshot_page(c.sessions, c.messages, c.id, std::nullopt);
    ASSERT_FALSE(page) << c.name;
    EXPECT_EQ(page.error(), c.error) << c.name;
    EXPECT_EQ(conversation_is_gone(page), c.gone) << c.name;
  }
}

// 24 entries of 2,000 characters ({"content":"…","role":"user"}: 2,036 bytes once its eight
// quotation marks are escaped inside the event) and one of `first` characters before them: with
// 224 the page is 2 quotation marks + 2 brackets + 25 × 36 + 24 × 2,000 + 224 + 24 commas,
// exactly 49,152 bytes as the event carries it.
json::value large_history(std::size_t first) {
  // The first entry alone varies in length, which lets a test move the page across the bound one
  // byte at a time.
  json::array list;
  list.push_back(json::object{{"role", "user"}, {"content", std::string(first, 'f')}});
  for (int i = 0; i < 24; ++i)
    list.push_back(json::object{{"role", "user"}, {"content", std::string(2000, 'a' + i % 26)}});
  return json::object{{"messages", std::move(list)}};
}

// Twenty-five messages are well under sixty, so only the bytes can shorten the page. At 224 it
// fits exactly; one more character drops the whole oldest message instead of trimming it, leaving
// 24 entries and the cursor 1.
TEST(SnapshotPage, ATooLargeWindowDropsItsOldestMessagesUntilItFits) {
  const struct {
    std::size_t first;
    std::size_t shown;
    std::string older_cursor;
  } cases[] = {{224, 25, ""}, {225, 24, "1"}, {2000, 24, "1"}};
  for (const auto& c : cases) {
    auto page =
        safe_conversation_snapshot_page(sessions_of(1), large_history(c.first), "c0", std::nullopt);
    ASSERT_TRUE(page) << page.error();
    EXPECT_LE(page->page.items_json.size(), kSnapshotItemsMaxBytes);
    EXPECT_EQ(json::parse(page->page.items_json).as_array().size(), c.shown) << c.first;
    EXPECT_EQ(page->page.has_more, !c.older_cursor.empty());
    EXPECT_EQ(page->page.older_cursor, c.older_cursor);
  }
  // The added 2 stands for the quotation marks around the string in the event, which escaped_size
  // does not count. Unescaped, the same page is 48,950 bytes, so the plain size check above would
  // not notice a page cut by the wrong measure.
  EXPECT_EQ(escaped_size(safe_conversation_snapshot_page(sessions_of(1), large_history(224), "c0",
                                                         std::nullopt)
                             ->page.items_json) +
                2,
            kSnapshotItemsMaxBytes);
}

// Assistant messages of 2,000-character code snippets: their quotation marks and backslashes are
// escaped twice on the way to the phone (once in the entry, again in the event's string), so a
// page cut by its own bytes made an event past the 65,536-byte limit.
std::string code_snippet(std::string_view line, std::size_t index) {
  // The numbered first line keeps the messages apart. The line given must not be empty, or the
  // loop that fills the text would not end.
  std::string text = "// snippet " + std::to_string(index) + "\n";
  while (text.size() < 2000) text += line;
  // The filling can overshoot by part of a line, so the text is cut to exactly 2,000. The lines
  // are plain ASCII, so the cut cannot split a character.
  text.resize(2000);
  return text;
}

// The ids are 128 characters and the other arguments long as well, so little room is left around
// the page. A quotation mark or backslash takes two bytes in the entry and four in the event,
// which is why the rows of nothing but those are the hardest to fit.
TEST(SnapshotPage, APageOfCodeSnippetsFitsTheEventThatCarriesIt) {
  const std::string id(128, 'c');
  const json::value sessions = json::object{
      {"sessions", json::array{json::object{{"session_id", id}, {"liveness", "working"}}}}};
  const std::string_view lines[] = {
      R"(printf("%s\n", path); if (a == "\\") { s = "\"q\""; })"
      "\n",
      R"("""""""""""""""")",
      R"(\\\\\\\\\\\\\\\\)",
      "\t\"tab\"\r\n",
  };
  for (const auto line : lines) {
    json::array list;
    for (std::size_t i = 0; i < 60; ++i)
      list.push_back(json::object{{"role", "assistant"}, {"content", code_snippet(line, i)}});
    const json::value history = json::object{{"messages", std::move(list)}};
    std::optional<std::uint64_t> end;
    std::size_t pages = 0;
    // If each page shows at least one message, sixty messages need no more than sixty pages, and
    // the last of them breaks out with pages at 59. A cursor that stops moving runs the loop out
    // at 60, which the check after it reports.
    for (; pages < 60; ++pages) {
      auto page = safe_conversation_snapshot_page(sessions, history, id, end);
      ASSERT_TRUE(page) << page.error();
      // The cursor and the flag are copied now because the page is moved into the event below and
      // must not be read after that.
      const std::string older = page->page.older_cursor;
      const bool more = page->page.has_more;
      auto event = tenvora_remote::protocol::RemoteEvent::create(
          std::string(128, 'd'), std::string(128, 's'),
          snapshot_event(std::move(*page), std::string(128, 'r'), id, (std::uint64_t{1} << 53) - 1,
                         std::string(20, '9')));
      ASSERT_TRUE(event) << event.error();
      const auto encoded = event->encode();
      ASSERT_TRUE(encoded) << encoded.error() << " line " << line << " page " << pages;
      EXPECT_LE(encoded->size(), tenvora_remote::protocol::kMaxEventBytes);
      if (!more) break;
      // The cursor goes back through the parser as text, so this also checks that the pages write
      // cursors the parser accepts.
      end = parse_page_cursor(older);
      ASSERT_TRUE(end);
    }
    EXPECT_LT(pages, 60u) << "the pages never reached the first message";
  }
}

// An entry takes roughly 1,040 bytes in the event, so about 47 fit under 49,152, and the 150
// messages need four pages. The cap of twenty ends the test if the cursors stop leading back.
TEST(SnapshotPage, PagesOfLargeMessagesStillReachTheStartWithoutGapsOrRepeats) {
  // 150 messages of about 1,000 bytes: each page keeps what fits, and the cursors lead back to
  // message 0 through every message exactly once.
  const auto history = history_of(150, 1000);
  const auto sessions = sessions_of(1);
  std::vector<std::string> seen;
  std::optional<std::uint64_t> end;
  for (int pages = 0; pages < 20; ++pages) {
    auto page = safe_conversation_snapshot_page(sessions, history, "c0", end);
    ASSERT_TRUE(page) << page.error();
    EXPECT_LE(page->page.items_json.size(), kSnapshotItemsMaxBytes);
    auto shown = message_names(page->page.items_json);
    // Fewer than sixty shows that the byte bound was at work; otherwise this would only repeat the
    // plain paging test.
    EXPECT_LT(shown.size(), 60u);
    // Pages come newest first while the messages within a page run oldest first, so each page goes
    // in front of what was seen before.
    seen.insert(seen.begin(), shown.begin(), shown.end());
    if (!page->page.has_more) break;
    end = parse_page_cursor(page->page.older_cursor);
    ASSERT_TRUE(end);
    // The cursor has to name the oldest message shown. One higher would repeat that message on the
    // next page, and one lower would skip the message before it.
    EXPECT_EQ("m" + page->page.older_cursor, shown.front());
  }
  EXPECT_EQ(seen, names("m", 0, 150));
}

}  // namespace
