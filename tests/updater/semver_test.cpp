/*
 * Checks which version texts parse_semver accepts and how compare orders them. The comparison
 * table runs in both directions, so a case needs to be written once.
 */
#include <gtest/gtest.h>

#include <framework/updater/semver.hpp>

namespace {

using fw::updater::compare;
using fw::updater::parse_semver;

TEST(SemVer, ReadsValidAndRefusesInvalid) {
  for (const char* text : {"0.1.15", "1.0.0-alpha.1", "1.0.0+build.5", "10.20.30-rc.1+x-y"})
    EXPECT_TRUE(parse_semver(text).ok()) << text;
  // "1.2.3-01" fails for the leading zero in a numeric part, "1.2.3-" and "a..b" for an empty
  // part.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+",
                           "v1.2.3", "1.2.3-a..b", "1.2.x", " 1.2.3", "1.2.3 "})
    EXPECT_FALSE(parse_semver(text).ok()) << text;
}

TEST(SemVer, OrdersByPrecedence) {
  struct Case {
    const char *a, *b;
    int want;
  };
  // Numbers compare by value, so 9 is below 10, and a numeric part ranks below a word. The last
  // case is the largest unsigned 64-bit number, which must not wrap.
  const Case cases[] = {
      {"0.1.15", "0.1.16", -1},
      {"0.1.15", "0.2.0", -1},
      {"0.1.15", "0.1.15", 0},
      {"1.0.0", "0.99.99", 1},
      {"0.1.9", "0.1.10", -1},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+a", "1.0.0+b", 0},
      {"18446744073709551615.0.0", "1.0.0", 1},
  };
  for (const auto& c : cases) {
    const auto a = parse_semver(c.a), b = parse_semver(c.b);
    ASSERT_TRUE(a.ok() && b.ok()) << c.a << " " << c.b;
    EXPECT_EQ(compare(*a, *b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(compare(*b, *a), -c.want) << c.b << " vs " << c.a;
  }
}

}  // namespace
