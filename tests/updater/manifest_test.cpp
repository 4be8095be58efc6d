/*
 * Feeds JSON text to read_manifest for one target platform and compares the release, or the error
 * text, that comes back. The first test covers the two accepted shapes, the second a table of
 * bodies that must fail. No network, file or shared state is involved, so a case can be added on
 * its own.
 */
#include <gtest/gtest.h>

#include <framework/updater/manifest.hpp>

namespace {

using fw::updater::read_manifest;

// The expected text for an absent platform further down spells this name out, so the two must
// change together.
constexpr const char* kTarget = "darwin-aarch64";

TEST(Manifest, ReadsBothForms) {
  // The wanted platform stands second in the object, so a reader that took the first entry would
  // return L instead of S.
  auto nested =
      read_manifest(R"({"version":"0.2.0","notes":"N","pub_date":"2026-12-01T10:00:00.5+01:00",)"
                    R"("platforms":{"linux-x86_64":{"url":"https://x/l","signature":"L"},)"
                    R"("darwin-aarch64":{"url":"https://x/a","signature":"S"}}})",
                    kTarget);
  ASSERT_TRUE(nested.ok()) << nested.error();
  EXPECT_EQ(nested->version, "0.2.0");
  EXPECT_EQ(nested->notes, "N");
  EXPECT_EQ(nested->url, "https://x/a");
  EXPECT_EQ(nested->signature, "S");

  auto flat = read_manifest(R"({"version":"0.2.0","url":"https://x/f","signature":"F"})", kTarget);
  ASSERT_TRUE(flat.ok()) << flat.error();
  // Absent notes give an empty optional, not an empty string and not an error.
  EXPECT_FALSE(flat->notes.has_value());
  EXPECT_EQ(flat->url, "https://x/f");
}

TEST(Manifest, RefusesEachFaultWithItsOwnText) {
  struct Case {
    const char* body;
    const char* error;
  };
  // "[1]" parses but is an array and "{" does not parse, yet both share one text. A field of the
  // wrong type is told apart from an absent one, as with version 2 and no version.
  const Case cases[] = {
      {"[1]", "the updater response is not a JSON object"},
      {"{", "the updater response is not a JSON object"},
      {R"({"url":"u","signature":"s"})", "the `version` field was not set on the updater response"},
      {R"({"version":"1.x","url":"u","signature":"s"})",
       "the updater response has an invalid version: 1.x"},
      {R"({"version":2,"url":"u","signature":"s"})",
       "the `version` field of the updater response is not text"},
      {R"({"version":"1.0.0","signature":"s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"u"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.0","notes":5,"url":"u","signature":"s"})",
       "the `notes` field of the updater response is not text"},
      {R"({"version":"1.0.0","pub_date":"today","url":"u","signature":"s"})",
       "the updater response has an invalid `pub_date`: today"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
       "the platform `darwin-aarch64` was not found on the response `platforms` object"},
      {R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"signature":"s"}}})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","platforms":[]})",
       "the `platforms` field of the updater response is not an object"},
  };
  for (const auto& c : cases) {
    auto release = read_manifest(c.body, kTarget);
    ASSERT_FALSE(release.ok()) << c.body;
    EXPECT_EQ(release.error(), c.error) << c.body;
  }
}

}  // namespace
