/*
 * Checks that a failed Result keeps its kind and message whether they are read in place or taken
 * out as an Error. parse_port makes the failures and open_port hands them on through a Result of
 * another value type, so the table compares both ends for each input. The second test repeats the
 * move for a list of kinds.
 */
#include <gtest/gtest.h>

#include <string>

#include <tenvora/result.hpp>

namespace {

using tenvora::ErrorKind;
using tenvora::Result;

tenvora::Result<int> parse_port(const std::string& text) {
  if (text.empty()) return tenvora::fail("empty port");
  if (text == "busy") return tenvora::fail(ErrorKind::Busy, "port in use");
  // std::stoi throws on text that does not start with a number, so such input leaves as an
  // exception, not as a failed Result.
  return std::stoi(text);
}

// A caller one level up passes the error on unchanged, kind and text together.
tenvora::Result<void> open_port(const std::string& text) {
  auto port = parse_port(text);
  // The value types differ, so only the Error crosses over; port is not read after the move.
  if (!port) return std::move(port).take_error();
  return {};
}

TEST(ResultTest, AnErrorCarriesItsKindBesideTheUnchangedText) {
  struct Case {
    const char* input;
    bool ok;
    ErrorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {"8080", true, ErrorKind::Other, ""},
      {"", false, ErrorKind::Other, "empty port"},
      {"busy", false, ErrorKind::Busy, "port in use"},
  };
  for (const auto& c : cases) {
    auto direct = parse_port(c.input);
    auto passed_on = open_port(c.input);
    EXPECT_EQ(direct.ok(), c.ok) << c.input;
    EXPECT_EQ(passed_on.ok(), c.ok) << c.input;
    if (c.ok) {
      EXPECT_EQ(*direct, 8080);
      // A success has no error to read, so the kind and text in its row are never compared.
      continue;
    }
    EXPECT_EQ(direct.error(), c.text);
    EXPECT_EQ(direct.error_kind(), c.kind);
    EXPECT_EQ(passed_on.error(), c.text);
    EXPECT_EQ(passed_on.error_kind(), c.kind);
  }
}

TEST(ResultTest, EveryKindSurvivesBeingMovedOut) {
  for (ErrorKind kind :
       {ErrorKind::TimedOut, ErrorKind::Closed, ErrorKind::NotConnected, ErrorKind::Unreachable,
        ErrorKind::TooLarge, ErrorKind::Revoked, ErrorKind::HistoryExpired, ErrorKind::SequenceGap,
        ErrorKind::RefusedByPeer, ErrorKind::Refused, ErrorKind::Unauthentic, ErrorKind::Invalid,
        ErrorKind::Busy}) {
    Result<std::string> failed = tenvora::fail(kind, "text");
    tenvora::Error error = std::move(failed).take_error();
    EXPECT_EQ(error.kind, kind);
    EXPECT_EQ(error.message, "text");
  }
}

}  // namespace
