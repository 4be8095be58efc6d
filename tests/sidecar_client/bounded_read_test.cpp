/*
 * Checks how a Content-Length header becomes a number and how a body is read under a byte limit,
 * using scripted responses as input. The first test runs a table through required_content_length.
 * The second drives read_bounded and read_bounded_into to completion on a test runtime, through
 * the ways a read can end here: accepted, over the limit, refused by the receiver, or broken off
 * by the transport.
 */
#include "tenvora_sidecar_client/bounded_read.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "seam/scripted_response.hpp"

namespace {

using namespace tenvora_sidecar_client;

struct LengthCase {
  // Header values in the order they are added; an empty list leaves the header out.
  std::vector<std::string> values;
  std::optional<std::uint64_t> length;
};

// The two twenty-digit rows sit on either side of 2^64: 18446744073709551615 still fits in 64
// bits, and one more must fail instead of wrapping to 0. A single leading plus is accepted, while
// spaces, a minus or trailing characters are not.
TEST(RequiredContentLength, Table) {
  const LengthCase cases[] = {
      {{"0"}, 0},
      {{"104831944"}, 104'831'944},
      {{"+12"}, 12},
      {{"18446744073709551615"}, 18'446'744'073'709'551'615u},
      {{"18446744073709551616"}, std::nullopt},
      {{}, std::nullopt},
      {{""}, std::nullopt},
      {{"+"}, std::nullopt},
      {{"-"}, std::nullopt},
      {{"-1"}, std::nullopt},
      {{"++1"}, std::nullopt},
      {{" 12"}, std::nullopt},
      {{"12 "}, std::nullopt},
      {{"1e3"}, std::nullopt},
      {{"0x10"}, std::nullopt},
      {{"12\x01"}, std::nullopt},
      {{"12", "99"}, 12},  // the first value counts
      {{"x", "12"}, std::nullopt},
  };
  for (const auto& c : cases) {
    seam_test::ScriptedResponse response(200, {});
    for (const auto& v : c.values) response.add_header("Content-Length", v);
    auto length = required_content_length(response);
    ASSERT_EQ(length.ok(), c.length.has_value()) << (c.values.empty() ? "(none)" : c.values[0]);
    // The assertion above has matched both sides, so c.length holds a value in this branch.
    if (length) {
      EXPECT_EQ(*length, *c.length);
    } else {
      EXPECT_EQ(length.error(), "local artifact length is unavailable");
    }
  }
}

TEST(ReadBounded, LimitIsInclusiveAndCheckedBeforeAndWhileReading) {
  seam_test::TestRuntime runtime;
  const auto read = [&](seam_test::ScriptedResponse response, std::uint64_t limit) {
    return runtime.run(read_bounded(response, limit));
  };
  // Exactly the limit, in pieces: accepted.
  auto exact = read(seam_test::ScriptedResponse(200, {"abc", "de"}), 5);
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, "abcde");
  // One more byte, no declared length: refused while counting.
  auto over = read(seam_test::ScriptedResponse(200, {"abc", "def"}), 5);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Remote HTTP response is too large");
  // A declared length over the limit is refused before any piece is read.
  seam_test::ScriptedResponse declared(200, {"a"});
  // The body is one byte, well within 5, so only the declared 6 can cause the refusal.
  declared.declare_length(6);
  auto refused = runtime.run(read_bounded(declared, 5));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Remote HTTP response is too large");
  EXPECT_EQ(declared.pieces_read(), 0u);
  // A reader that refuses a piece.
  seam_test::ScriptedResponse refusing(200, {"ab", "cd"});
  std::size_t seen = 0;
  // The limit of 100 is far above these four bytes, so only the callback can stop the read: it
  // returns true for the first piece (1 < 2) and false for the second (2 < 2). The last argument
  // then becomes the error text.
  auto refusal = runtime.run(read_bounded_into(
      refusing, 100, [&seen](std::span<const std::uint8_t>) { return ++seen < 2; },
      "sink said no"));
  ASSERT_FALSE(refusal);
  EXPECT_EQ(refusal.error(), "sink said no");
  EXPECT_EQ(seen, 2u);
  // A body cut short.
  seam_test::ScriptedResponse cut(200, {"ab"});
  cut.fail_after_pieces();
  auto failed = runtime.run(read_bounded(cut, 100));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Remote HTTP response failed");
}

}  // namespace
