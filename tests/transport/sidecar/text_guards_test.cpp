#include "tenvora_remote_transport/sidecar/text_guards.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tenvora_remote_transport;

const std::string kReplacement = "\xEF\xBF\xBD";

struct BoundedCase {
  std::string text;
  std::size_t max_chars;
  std::size_t max_bytes;
  std::string expected;
};

TEST(BoundedText, KeepsTheLongestPrefixWithinBothBudgets) {
  const std::vector<BoundedCase> cases = {
      {"", 10, 10, " "},
      {"ab", 1, 10, "a"},
      {"ab", 0, 10, " "},
      {std::string(10, '"'), 100, 5, "\"\""},                // 2 + 2; a third makes 6
      {"a\"b", 100, 3, "a\""},                               // exactly at the budget
      {"\x01xyz", 100, 5, " "},                              // a \u escape costs 6
      {"x\x01yz", 100, 6, "x"},                              // stops at it, no later cheaper one
      {"x\x7f", 100, 6, "x"},                                // DEL costs 6 too
      {"\xC2\x80z", 100, 6, "\xC2\x80"},                     // so do the C1 controls
      {"\t\n\r\b\f\\", 100, 12, "\t\n\r\b\f\\"},             // short escapes, 2 each
      {"h\xC3\xA9llo", 2, 100, "h\xC3\xA9"},                 // characters, not bytes
      {"\xE2\x82\xAC\xE2\x82\xAC", 100, 5, "\xE2\x82\xAC"},  // 3 + 3 > 5
      {"\xF0\x9F\x98\x80!", 100, 4, "\xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), 100, 100, "a" + kReplacement + "b"},
      {std::string("\0", 1), 100, 2, " "},  // U+FFFD costs 3
      {"a\xFF"
       "b",
       100, 100, "a" + kReplacement + "b"},                        // a byte that is not UTF-8
      {"a\xE2\x82", 100, 100, "a" + kReplacement + kReplacement},  // a cut-short sequence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bounded_text(c.text, c.max_chars, c.max_bytes), c.expected)
        << "text of " << c.text.size() << " bytes, " << c.max_chars << "/" << c.max_bytes;
  }
}

TEST(BoundedText, OutputNeverExceedsTheByteBudget) {
  std::string mixed;
  for (int i = 0; i < 500; ++i) mixed += std::string("\x01\"\xE2\x82\xAC\xF0\x9F\x98\x80x\0", 12);
  for (std::size_t budget : {1u, 5u, 6u, 7u, 100u, 1001u}) {
    const std::string out = bounded_text(mixed, 100000, budget);
    if (out != " ") {
      EXPECT_LE(out.size(), budget) << budget;
    }
  }
}

TEST(TextCut, ConsecutiveCutsSplitALongTextWithoutLoss) {
  // A long streamed text of mixed widths, cut into pieces within both budgets.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "ab\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n";
  std::string joined;
  std::size_t pieces = 0;
  for (std::string_view rest = text; !rest.empty(); ++pieces) {
    const std::size_t cut = text_cut(rest, 1000, 2500);
    ASSERT_GT(cut, 0u);
    const std::string piece(rest.substr(0, cut));
    EXPECT_EQ(bounded_text(piece, 1000, 2500), piece) << "a piece is within both budgets";
    joined += piece;
    rest.remove_prefix(cut);
  }
  EXPECT_EQ(joined, text);
  EXPECT_GT(pieces, 10u);
}

TEST(TextCut, FallsBetweenCharactersAndStopsAtTheFirstCharacterOverBudget) {
  EXPECT_EQ(text_cut("\xE2\x82\xAC\xE2\x82\xAC", 10, 4), 3u);
  EXPECT_EQ(text_cut("\xF0\x9F\x98\x80", 10, 3), 0u);
  EXPECT_EQ(text_cut("abc", 0, 10), 0u);
  EXPECT_EQ(text_cut("abc", 10, 0), 0u);
  EXPECT_EQ(text_cut("abc", 10, 10), 3u);
}

TEST(BoundedJson, KeepsSmallValidJsonAndReplacesTheRest) {
  const std::string truncated = R"({"truncated":true})";
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string spaced = "{ \"a\" : [1, 2] }";
  std::string deep(200, '[');
  deep += std::string(200, ']');
  const std::vector<Case> cases = {
      {"[1,2]", "[1,2]"},        {spaced, spaced},  // not reformatted
      {"\"text\"", "\"text\""},  {"not json", truncated}, {"", truncated}, {"[1,2] x", truncated},
      {"{\"a\":1,}", truncated}, {deep, truncated},  // deeper than the strict reader allows
  };
  for (const auto& c : cases) EXPECT_EQ(bounded_json(c.text), c.expected) << c.text;
}

TEST(BoundedJson, MeasuresCharactersAndTheEscapedSize) {
  const std::string truncated = R"({"truncated":true})";
  // A string value that fills the escaped budget exactly: 2 outer quotes, 2 + 2 for its own
  // quotes, and the letters.
  const std::string at_limit = "\"" + std::string(40'960 - 6, 'a') + "\"";
  EXPECT_EQ(bounded_json(at_limit), at_limit);
  const std::string over = "\"" + std::string(40'960 - 5, 'a') + "\"";
  EXPECT_EQ(bounded_json(over), truncated);
  // Quotes inside the text count twice: 20,000 of them are over the escaped budget.
  std::string quoted = "[";
  for (int i = 0; i < 10000; ++i) quoted += std::string(i ? "," : "") + "\"\"";
  quoted += "]";
  EXPECT_LT(quoted.size(), 40'960u);
  EXPECT_EQ(bounded_json(quoted), truncated);
  // Three bytes a character: measured in bytes, 13,000 of them still fit.
  std::string euros = "\"";
  for (int i = 0; i < 13000; ++i) euros += "\xE2\x82\xAC";
  euros += "\"";
  EXPECT_EQ(bounded_json(euros), euros);
  const std::string spaces = "1" + std::string(49'152, ' ');
  EXPECT_EQ(bounded_json(spaces), truncated);
}

TEST(SafeWireId, KeepsOnlyWireCharactersUpTo128) {
  struct Case {
    std::string text;
    std::string fallback;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"read file!", "tool", "readfile"},
      {"???", "tool", "tool"},
      {"", "tool", "tool"},
      {"Bash (run)", "tool", "Bashrun"},
      {"a-b.c_d", "tool", "a-b.c_d"},
      {"caf\xC3\xA9 \xD9\xA3", "tool", "caf"},  // non-ASCII letters and digits go
      {"!!", "not filtered!", "not filtered!"},
      {std::string(200, 'x'), "tool", std::string(128, 'x')},
      {std::string(130, '!') + std::string(130, 'y'), "tool", std::string(128, 'y')},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_wire_id(c.text, c.fallback), c.expected) << c.text;
}

}  // namespace
