/*
 * Checks that a signature's trusted comment names exactly the version and platform the manifest
 * offers. A table drives check_release_comment through accepted and refused comments, and a round
 * trip ties it to release_comment, which writes them. Both functions work on plain strings, so no
 * key or signature is needed.
 */
#include <gtest/gtest.h>

#include <framework/updater/release_comment.hpp>

namespace {

using fw::updater::check_release_comment;
using fw::updater::release_comment;

// What the signature's trusted comment must say for the manifest's 0.2.0 on linux-x86_64.
TEST(ReleaseComment, NamesExactlyTheManifestsRelease) {
  const std::string unnamed =
      "the update signature does not name the release's version and platform";
  struct Case {
    const char* comment;
    std::string error;  // empty: accepted
  };
  // Fields are split at tabs, in any order, and unknown ones are ignored. A space does not split:
  // "version:0.2.0 platform:linux-x86_64" is one version field with no platform, and "0.2.0 "
  // keeps its space and differs from 0.2.0. Versions are compared as text, so build metadata
  // counts too.
  const Case cases[] = {
      {"version:0.2.0\tplatform:linux-x86_64", ""},
      {"platform:linux-x86_64\tversion:0.2.0", ""},
      {"timestamp:1765380000\tfile:tenvora.tar.gz\tversion:0.2.0\tplatform:linux-x86_64", ""},
      {"version:0.1.14\tplatform:linux-x86_64",
       "the update signature is for version 0.1.14, not 0.2.0"},
      {"version:0.2.0+build.1\tplatform:linux-x86_64",
       "the update signature is for version 0.2.0+build.1, not 0.2.0"},
      {"version:0.2.0 \tplatform:linux-x86_64",
       "the update signature is for version 0.2.0 , not 0.2.0"},
      {"version:0.2.0\tplatform:linux-aarch64",
       "the update signature is for platform linux-aarch64, not linux-x86_64"},
      {"version:0.2.0\tplatform:darwin-aarch64",
       "the update signature is for platform darwin-aarch64, not linux-x86_64"},
      {"", unnamed},
      {"dev update", unnamed},
      {"timestamp:1765380000\tfile:tenvora.tar.gz", unnamed},
      {"version:0.2.0", unnamed},
      {"platform:linux-x86_64", unnamed},
      {"version 0.2.0\tplatform linux-x86_64", unnamed},
      {"version:0.2.0 platform:linux-x86_64", unnamed},
      // Two versions in one comment could be read either way.
      {"version:0.2.0\tplatform:linux-x86_64\tversion:0.1.14", unnamed},
      {"version:0.2.0\tplatform:linux-x86_64\tplatform:linux-x86_64", unnamed},
  };
  for (const auto& c : cases) {
    auto checked = check_release_comment(c.comment, "0.2.0", "linux-x86_64");
    // An empty expected error means acceptance, so both sides must agree before the text is looked
    // at.
    EXPECT_EQ(checked.ok(), c.error.empty()) << c.comment;
    if (!checked.ok()) {
      EXPECT_EQ(checked.error(), c.error) << c.comment;
      EXPECT_EQ(checked.error_kind(), tenvora::ErrorKind::Unauthentic);
    }
  }
}

TEST(ReleaseComment, TheWrittenCommentIsAccepted) {
  for (const char* version : {"0.2.0", "1.0.0-beta.2+build.7"}) {
    const auto comment = release_comment(version, "linux-aarch64");
    EXPECT_TRUE(check_release_comment(comment, version, "linux-aarch64").ok()) << comment;
    // The same comment must fail for another platform, which shows that the acceptance above
    // depends on it.
    EXPECT_FALSE(check_release_comment(comment, version, "linux-x86_64").ok()) << comment;
  }
  // Pins the exact text, since the round trip alone would also pass if writer and reader changed
  // together.
  EXPECT_EQ(release_comment("0.2.0", "linux-x86_64"), "version:0.2.0\tplatform:linux-x86_64");
}

}  // namespace
