/*
 * Checks the generated asset table and the provider built on it against the fixture files on disk.
 * fixture_files() lists those files with the keys they should have, and the tests compare keys,
 * contents and script hashes with that list. Expected hashes are computed here from the plain
 * files with OpenSSL and a separate base64 encoder. The last test leaves the provider out and
 * decompresses stored streams directly.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <string>

#include <assets/asset_table.hpp>
#include "fixture_files.hpp"

namespace {

namespace fs = std::filesystem;
using assets_test::kFixture;
using assets_test::read_bytes;

// Written here rather than taken from the generator, so that both would have to be wrong alike.
std::string base64(std::span<const unsigned char> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    // Missing bytes count as zero, so the group always has 24 bits to cut into four parts of 6.
    for (std::size_t j = 0; j < 3; ++j) group = group << 8 | (j < n ? bytes[i + j] : 0);
    for (std::size_t j = 0; j < 4; ++j) {
      // n bytes fill n + 1 characters and the rest is padding: the single byte 0x4D gives indexes
      // 19 and 16, so "TQ==".
      out += j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 63] : '=';
    }
  }
  return out;
}

// Builds a Content-Security-Policy hash source, in which the single quotes are part of the value.
std::string expected_hash(const std::vector<std::uint8_t>& plain) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(plain.data(), plain.size(), digest.data());
  return "'sha256-" + base64(digest) + "'";
}

struct FixtureFile {
  std::string key;
  fs::path path;
};

std::vector<FixtureFile> fixture_files() {
  std::vector<FixtureFile> files;
  for (const auto& item : fs::recursive_directory_iterator(kFixture)) {
    if (item.is_regular_file()) {
      // A key is the path below the fixture folder with forward slashes and a leading slash, such
      // as "/assets/app.js".
      files.push_back(
          {"/" + item.path().lexically_relative(kFixture).generic_string(), item.path()});
    }
  }
  // Directory iteration has no fixed order, and the tests compare by position.
  std::ranges::sort(files, {}, &FixtureFile::key);
  return files;
}

// Built on first use and shared by the tests of this file.
const fw::AssetProvider& provider() {
  static const fw::AssetProvider instance(tenvora_assets::asset_table());
  return instance;
}

TEST(AssetTable, HoldsEveryFixtureFileSortedByKey) {
  const auto files = fixture_files();
  const auto entries = provider().entries();
  // Stops the test on a mismatch, since the loop indexes both lists by the same i.
  ASSERT_EQ(entries.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(entries[i].key, files[i].key);
  // The order must be strict: two equal neighbouring keys fail as well as two in the wrong order.
  EXPECT_TRUE(std::ranges::is_sorted(entries, std::ranges::less_equal{}, &fw::AssetEntry::key) &&
              std::ranges::adjacent_find(entries, {}, &fw::AssetEntry::key) == entries.end());
}

TEST(AssetTable, EveryKeyYieldsThePlainFile) {
  for (const auto& file : fixture_files()) {
    const auto bytes = provider().get(file.key);
    ASSERT_TRUE(bytes.has_value()) << file.key;
    EXPECT_EQ(*bytes, read_bytes(file.path)) << file.key;
  }
}

// The order matters as well as the values. The expected list follows the sorted keys and takes
// both .js and .mjs files.
TEST(AssetTable, ScriptHashesCoverTheScriptsInKeyOrder) {
  std::vector<std::string> expected;
  for (const auto& file : fixture_files()) {
    if (file.key.ends_with(".js") || file.key.ends_with(".mjs")) {
      expected.push_back(expected_hash(read_bytes(file.path)));
    }
  }
  const auto hashes = provider().script_hashes();
  ASSERT_EQ(hashes.size(), 4u);  // app.js, empty.js, vendor.js, worker.min.mjs
  EXPECT_EQ(std::vector<std::string>(hashes.begin(), hashes.end()), expected);
  // 32 digest bytes make 44 base64 characters; with the 7 of "sha256-" and two quotes that is 53.
  for (const auto hash : hashes) EXPECT_EQ(hash.size(), 53u) << hash;
}

TEST(AssetTable, EmptyScriptHasTheKnownEmptyDigest) {
  const auto empty = provider().get("/assets/empty.js");
  // An empty file must be found and hold no bytes, which differs from a key that is absent.
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // The SHA-256 of no bytes, a published test vector.
  const std::string_view known = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
  EXPECT_NE(std::ranges::find(provider().script_hashes(), known), provider().script_hashes().end());
}

// Only a missing leading slash is forgiven. Case, a trailing or doubled slash, a query string and
// folder names all lead to no match.
TEST(AssetTable, LookupIsByExactKey) {
  const struct {
    std::string_view key;
    bool found;
  } cases[] = {
      {"/index.html", true},
      {"index.html", true},  // taken from the root
      {"assets/with space.txt", true},
      {"/nested/deeper/data.json", true},
      {"/missing.html", false},
      {"", false},
      {"/", false},
      {"/assets", false},
      {"/INDEX.HTML", false},
      {"/index.htm", false},
      {"/index.html/", false},
      {"//index.html", false},
      {"/assets/app.js?v=1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(provider().get(c.key).has_value(), c.found) << c.key;
}

TEST(AssetTable, RootlessKeyYieldsTheSameBytes) {
  // Two absent results would also compare equal; that the files are found at all is checked by
  // EveryKeyYieldsThePlainFile.
  EXPECT_EQ(provider().get("assets/vendor.js"), provider().get("/assets/vendor.js"));
}

TEST(AssetTable, StreamsCrossTheFourKilobyteBuffers) {
  const auto& table = tenvora_assets::asset_table();
  // Compressible: more than one output buffer from a short stream.
  const auto vendor = read_bytes(kFixture / "assets/vendor.js");
  const auto vendor_stored = assets_test::stored(table, "/assets/vendor.js");
  // These size checks guard the test itself: with smaller fixtures the streams would fit the
  // buffers and the comparisons below would prove little.
  ASSERT_GT(vendor.size(), 2 * 4096u);
  ASSERT_LT(vendor_stored.size() * 4, vendor.size());
  // Incompressible: more than two input buffers.
  const auto noise_stored = assets_test::stored(table, "/assets/noise.bin");
  ASSERT_GT(noise_stored.size(), 2 * 4096u);

  EXPECT_EQ(fw::brotli_decompress(vendor_stored), vendor);
  EXPECT_EQ(fw::brotli_decompress(noise_stored), read_bytes(kFixture / "assets/noise.bin"));
}

}  // namespace
