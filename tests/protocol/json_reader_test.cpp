/*
 * Pins down the JSON helpers from both ends: strict parsing and typed member reads first, then
 * string escaping and compact object output. Reader tests turn text into an object through
 * object_of and pass it to the typed readers, whose errors name the key asked for, or to the
 * key-set check. Parser tests call parse_json directly with texts that must pass or fail. The
 * writer is compared with a plain byte-by-byte escaper kept here, so both must agree on each
 * escape.
 */
#include <gtest/gtest.h>

#include <array>

#include "tenvora_remote/protocol/json.hpp"
#include "test_support.hpp"

namespace protocol_test {
namespace {

// Needs the text of a JSON object. EXPECT does not stop the test, so a failed parse is reported
// with its text and the caller goes on with an empty object.
boost::json::object object_of(const std::string& text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed && parsed->is_object()) << text;
  return parsed ? parsed->as_object() : boost::json::object{};
}

TEST(ProtocolJsonReader, NumberReaderAcceptsOnlyUnsignedWireIntegers) {
  struct Case {
    const char* literal;
    bool ok;
  };
  // The limit is 2^53 - 1: 9007199254740991 passes and one more fails, long before 64 bits run
  // out. The form counts as well as the value, so 1.0 and 1e2 are refused though both are whole.
  const Case cases[] = {{"0", true},
                        {"9007199254740991", true},
                        {"9007199254740992", false},
                        {"18446744073709551615", false},
                        {"18446744073709551616", false},
                        {"-1", false},
                        {"-0", false},
                        {"1.0", false},
                        {"1e2", false},
                        {"\"7\"", false},
                        {"null", false},
                        {"true", false}};
  for (const Case& c : cases) {
    // The literal goes in as raw JSON: -1 gives {"n":-1}, while the case that carries its own
    // quotes gives a string member.
    auto o = object_of(std::string(R"({"n":)") + c.literal + "}");
    auto r = number(o, "n");
    EXPECT_EQ(r.ok(), c.ok) << c.literal;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "invalid n");
    }
  }
  EXPECT_EQ(*number(object_of(R"({"n":9007199254740991})"), "n"), 9007199254740991u);
  // A missing key is reported just like a wrong type, under the name that was asked for.
  EXPECT_EQ(number(object_of("{}"), "sent_at").error(), "invalid sent_at");
}

TEST(ProtocolJsonReader, StringAndBooleanReadersRefuseOtherTypes) {
  auto o = object_of(R"({"s":"","n":5,"z":null,"t":true,"one":1,"st":"true"})");
  EXPECT_EQ(*string(o, "s"), "");
  EXPECT_EQ(string(o, "n").error(), "invalid n");
  // Null is an error, not an empty string; the empty string above is a value in its own right.
  EXPECT_EQ(string(o, "z").error(), "invalid z");
  EXPECT_TRUE(*boolean(o, "t"));
  // Neither the number 1 nor the text "true" is converted to a boolean.
  EXPECT_EQ(boolean(o, "one").error(), "invalid one");
  EXPECT_EQ(boolean(o, "st").error(), "invalid st");
  EXPECT_EQ(boolean(o, "z").error(), "invalid z");
  EXPECT_EQ(string(o, "S").error(), "invalid S");  // keys match exactly
}

TEST(ProtocolJsonReader, ExactKeySetAndDuplicates) {
  constexpr std::array<std::string_view, 3> keys = {"v", "type", "ack"};
  EXPECT_TRUE(exact(object_of(R"({"ack":1,"v":1,"type":"x"})"), keys).ok());
  EXPECT_EQ(exact(object_of(R"({"ack":1,"v":1,"type":"x","more":0})"), keys).error(),
            "unexpected Relay frame fields");
  // This object has three members, as many as expected, so comparing counts alone would let it
  // through.
  EXPECT_EQ(exact(object_of(R"({"v":1,"type":"x","Ack":1})"), keys).error(),
            "unexpected Relay frame fields");
  // Four members in the text but three distinct keys: the last ack wins in the parsed object, so
  // the key set still matches and number reads 7, not 1.
  auto dup = object_of(R"({"v":1,"ack":1,"type":"x","ack":7})");
  EXPECT_TRUE(exact(dup, keys).ok());
  EXPECT_EQ(*number(dup, "ack"), 7u);
}

TEST(ProtocolJsonReader, WhitespaceDepthTrailingTextAndUtf8) {
  EXPECT_TRUE(parse_json(" \t\r\n{ \"a\" : [ 1 , 2 ] }\n "));
  const char* rejected[] = {"",         "{} x",       "{},",        "{\"a\":1,}", "[1,]",
                            "\v{}",     "{\"a\":01}", "\"\xff\"",   "\"a\x01\"",  "{\"a\":1}{}",
                            "// c\n{}", "NaN",        "\"\\ud800\""};
  for (const char* text : rejected) EXPECT_FALSE(parse_json(text)) << text;
  // Nesting may reach 127 levels and no more. An object counts as a level like an array, so 126
  // brackets around {} pass and 127 around it fail.
  EXPECT_TRUE(parse_json(std::string(127, '[') + std::string(127, ']')));
  EXPECT_FALSE(parse_json(std::string(128, '[') + std::string(128, ']')));
  EXPECT_TRUE(parse_json(std::string(126, '[') + "{}" + std::string(126, ']')));
  EXPECT_FALSE(parse_json(std::string(127, '[') + "{}" + std::string(127, ']')));
}

TEST(ProtocolJsonReader, Utf8IsCheckedOverTheWholeText) {
  // Long runs, 4000 bytes each, put the bad byte far from the start, where a check of only the
  // first part of the text would miss it.
  const std::string wide(4000, 'a');
  std::string pairs;
  for (int i = 0; i < 2000; ++i) pairs += "\xC3\xA9";
  const std::string accepted[] = {"\"\xC3\xA9\"", "{\"\xE2\x82\xAC\":\"\xF0\x9F\x98\x80\"}",
                                  "\"" + pairs + "\"", "\"" + wide + "\xF4\x8F\xBF\xBF\""};
  for (const std::string& text : accepted) EXPECT_TRUE(parse_json(text)) << text.substr(0, 20);
  const std::string rejected[] = {
      "\"\xC0\xAF\"",                            // overlong
      "\"\xED\xA0\x80\"",                        // surrogate
      "\"\xF4\x90\x80\x80\"",                    // beyond U+10FFFF
      "\"\x80\"",                                // continuation alone
      "\"\xC3\"",                                // cut short
      "{\"\xff\":1}",                            // in a key
      "\"" + pairs + "\xC3\x41" + pairs + "\"",  // deep inside a long string
      "\"" + wide + "\xC1\xBF\"",
      "\"" + pairs + "\"\xC3\xA9",  // after the value
  };
  // All three parser entry points must refuse these texts. None of them repeats a key, so
  // parse_json_without_repeats has no other ground for refusing on that account.
  for (const std::string& text : rejected) {
    EXPECT_FALSE(parse_json(text)) << text.substr(0, 20);
    EXPECT_FALSE(parse_json_counting_top_members(text));
    EXPECT_FALSE(parse_json_without_repeats(text));
  }
}

TEST(ProtocolJsonReader, NumberKinds) {
  // This looks only at how the value was stored, so 2^64 - 1 counts although number refuses it.
  // One more no longer fits 64 bits and stops being an integer.
  EXPECT_TRUE(is_unsigned_integer(*parse_json("18446744073709551615")));
  EXPECT_FALSE(is_unsigned_integer(*parse_json("18446744073709551616")));
  // Minus zero is held as a double, not as integer 0.
  EXPECT_TRUE(parse_json("-0")->is_double());
  EXPECT_TRUE(parse_json("-0")->get_double() == 0.0);
  EXPECT_TRUE(parse_json("-5")->is_int64());
  EXPECT_TRUE(parse_json("1.0")->is_double());
  EXPECT_TRUE(parse_json("1E3")->is_double());
}

// Byte by byte, for comparison with the writer's word-at-a-time scan.
std::string escaped_one_by_one(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Where char is signed, a byte such as 0xC3 would be negative, pass the test for controls
    // below and index kHex out of range.
    const auto c = static_cast<unsigned char>(ch);
    static constexpr char kHex[] = "0123456789abcdef";
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

TEST(ProtocolJsonWriter, EveryByteAtEveryPlaceOfAWord) {
  // Each byte value at each of the places of two eight-byte words and the tail after them, in
  // plain text and beside bytes one above a special one (0x21, 0x5d).
  for (int value = 0; value < 256; ++value) {
    // 19 places are two words of eight and a tail of three, so the word scan and its leftover
    // handling are both reached.
    for (std::size_t at = 0; at < 19; ++at) {
      for (char filler : {'a', '\x21', '\x5d'}) {
        std::string text(19, filler);
        text[at] = static_cast<char>(value);
        std::string out;
        append_json_string(out, text);
        // ASSERT stops at the first mismatch, which keeps one bug from printing thousands of
        // failures.
        ASSERT_EQ(out, escaped_one_by_one(text)) << "byte " << value << " at " << at;
      }
    }
  }
}

TEST(ProtocolJsonWriter, EscapesOnlyQuoteBackslashAndControls) {
  std::string out;
  // The length 15 counts bytes, with the accented letter taking two. The zero byte is added
  // separately so that it lands inside the string as data.
  append_json_string(out,
                     std::string("a\"b\\c/\t\n\b\f\r\x1b\x7f\xC3\xA9", 15) + std::string(1, '\0'));
  EXPECT_EQ(out, std::string("\"a\\\"b\\\\c/\\t\\n\\b\\f\\r\\u001b\x7f\xC3\xA9\\u0000\""));
  EXPECT_EQ(CompactObject{}.integer("v", 1).text("k", "x").flag("b", false).finish(),
            R"({"v":1,"k":"x","b":false})");
}

}  // namespace
}  // namespace protocol_test
