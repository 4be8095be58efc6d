/*
 * Checks the UTF-8 reader with valid and malformed byte sequences. scalar_at gives the value and
 * byte length of the sequence starting at an offset, or nothing. decode_utf8 and count_utf8 go
 * over a whole text and are held to each other.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/json/utf8.hpp"

namespace {

using fw::text::scalar_at;

TEST(Utf8, AScalarIsReadWhereAWellFormedSequenceStarts) {
  struct Case {
    std::string text;
    std::size_t at;
    char32_t value;
    std::size_t length;
  };
  // For example E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC. The NUL case needs its explicit
  // length, as a plain literal would end at the NUL and make an empty string.
  const Case cases[] = {
      {"a", 0, U'a', 1},
      {"\xC3\xA9", 0, U'\u00E9', 2},
      {"x\xE2\x82\xAC", 1, U'\u20AC', 3},
      {"\xF0\x9F\x98\x80", 0, U'\U0001F600', 4},
      {"\xF4\x8F\xBF\xBF", 0, U'\U0010FFFF', 4},
      {std::string("\0", 1), 0, 0, 1},
  };
  for (const auto& c : cases) {
    const auto scalar = scalar_at(c.text, c.at);
    ASSERT_TRUE(scalar) << c.text;
    EXPECT_EQ(scalar->value, c.value) << c.text;
    EXPECT_EQ(scalar->length, c.length) << c.text;
  }
}

TEST(Utf8, NothingIsReadWhereNoWellFormedSequenceStarts) {
  // Decoded carelessly, both overlong forms would give 0x2F, ED A0 80 would give 0xD800 and F4 90
  // 80 80 would give 0x110000.
  const std::pair<std::string, std::size_t> cases[] = {
      {"\x80", 0},              // a continuation byte alone
      {"\xC0\xAF", 0},          // overlong
      {"\xE0\x80\xAF", 0},      // overlong
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xE2\x82", 0},          // cut short
      {"\xC3\x28", 0},          // a continuation that is not one
      {"\xFF", 0},
      {"ab", 2},  // past the end
  };
  for (const auto& [text, at] : cases) EXPECT_FALSE(scalar_at(text, at)) << text << " at " << at;
}

TEST(Utf8, CountingAgreesWithDecoding) {
  const std::string texts[] = {"", "plain ASCII text that runs past eight bytes",
                               "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5\xCE\xB6 mixed "
                               "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
                               "valid then \xC0\xAF broken",
                               "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3"};
  for (const auto& text : texts) {
    const auto decoded = fw::text::decode_utf8(text);
    const auto counted = fw::text::count_utf8(text);
    // Both must refuse the same texts. The last one breaks off after eight valid bytes, the one
    // before it in mid-text.
    ASSERT_EQ(decoded.has_value(), counted.has_value()) << text;
    if (decoded) {
      EXPECT_EQ(decoded->size(), *counted) << text;
    }
  }
}

}  // namespace
