/*
 * These tests pin the stored form of identity and capability secrets, and how a store tells
 * absent, locked, unavailable and malformed entries apart. Most of them drive a MemorySecretStore:
 * typed saves and loads exercise the encoder and parser, while put_raw and raw go round them to
 * plant or inspect the exact text. A load has two layers, a result that may carry an error and,
 * inside it, an optional that is empty when nothing is stored. The lookup verdicts are tested as
 * plain functions over facts, without a keychain.
 */
#include <gtest/gtest.h>

#include "support/fixtures.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/secrets/lookup_verdict.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"

namespace {

using namespace tenvora_remote;

// Both texts must match the secrets in fixed_identity(), so a change to that fixture needs new
// texts here. Each is 43 characters, the unpadded base64url length of 32 bytes. The '-' in
// kExchange exists only in the URL alphabet, so an encoder using standard base64 would fail the
// exact comparison.
const std::string kSeed = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA";
const std::string kExchange = "ISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0-P0A";

TEST(IdentitySecret, IsTwoSortedKeysCompact127Bytes) {
  const SecretText text = encode_identity_secret(remote_test::fixed_identity());
  EXPECT_EQ(text.str(),
            "{\"exchange_secret\":\"" + kExchange + "\",\"identity_seed\":\"" + kSeed + "\"}");
  // 127 is two 43-character values plus 41 characters of names, quotes and punctuation; any added
  // space or padding changes it.
  EXPECT_EQ(text.str().size(), 127u);
}

TEST(IdentitySecret, RoundTripsThroughTheStore) {
  MemorySecretStore store;
  auto none = store.load_identity();
  // An empty store is a success holding no value, so a first run can be told from a failed read.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(store.save_identity(remote_test::fixed_identity()));
  auto loaded = store.load_identity();
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((**loaded).identity_seed, remote_test::fixed_identity().identity_seed);
  EXPECT_EQ((**loaded).exchange_secret, remote_test::fixed_identity().exchange_secret);
  // Pins the entry name: under another name, identities already saved would no longer be found.
  EXPECT_TRUE(store.raw("desktop-identity-v1").has_value());
}

class InvalidIdentity : public ::testing::TestWithParam<std::string> {};

// Planting the text with put_raw is what lets malformed input reach load_identity, since
// save_identity would write only its own encoding.
TEST_P(InvalidIdentity, IsRefused) {
  MemorySecretStore store;
  store.put_raw("desktop-identity-v1", GetParam());
  auto loaded = store.load_identity();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "protected Remote identity is invalid");
}

// Each text breaks one rule of the stored form. With 43 characters there are 258 bits for 256 bits
// of data, so the last character has two spare bits that must be zero: ending in B instead of A
// sets one of them. The repeated identity_seed shows that counting two members is not enough.
INSTANTIATE_TEST_SUITE_P(
    Texts, InvalidIdentity,
    ::testing::Values(
        "not json", "[]",
        R"({"exchange_secret":")" + kExchange + R"(","identity_seed":")" + kSeed +
            R"(","extra":"x"})",
        R"({"identity_seed":")" + kSeed + R"("})",
        // 31 and 33 bytes, padding, a non-canonical last character.
        R"({"exchange_secret":")" + kExchange + R"(","identity_seed":")" + kSeed.substr(0, 41) +
            R"("})",
        R"({"exchange_secret":")" + kExchange + R"(","identity_seed":")" + kSeed + R"(AAA"})",
        R"({"exchange_secret":")" + kExchange + R"(","identity_seed":")" + kSeed + R"(="})",
        R"({"exchange_secret":")" + kExchange + R"(","identity_seed":")" + kSeed.substr(0, 42) +
            R"(B"})",
        R"({"exchange_secret":1,"identity_seed":")" + kSeed + R"("})",
        // Two members, but one of them twice.
        R"({"identity_seed":")" + kSeed + R"(","identity_seed":")" + kSeed + R"("})"));

TEST(IdentitySecret, BytesThatAreNotUtf8AreInvalidStorage) {
  MemorySecretStore store;
  // The byte 0xff cannot occur in UTF-8, so this is reported as a storage fault, distinct from the
  // identity error given for readable but wrong text.
  store.put_raw("desktop-identity-v1", "\xff\xfe");
  EXPECT_EQ(store.load_identity().error(), "protected Remote storage is invalid");
}

TEST(CapabilitySecret, StoredUnderItsRouteAsOneTokenMember) {
  MemorySecretStore store;
  const std::string route = remote_test::route_of(7);
  ASSERT_TRUE(store.save_capability(route, {SecretText("tok\"en")}));
  // The quote inside the token must be escaped in the stored JSON and restored on load.
  EXPECT_EQ(store.raw("capability-v1-" + route), R"({"token":"tok\"en"})");
  auto loaded = store.load_capability(route);
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((**loaded).token.str(), "tok\"en");
  // A token of the wrong form loads; the signed headers refuse it later.
  store.put_raw("capability-v1-" + route, R"( {"token":"short"} )");
  ASSERT_TRUE(store.load_capability(route));

  // Spaces around the object were accepted above, but other text after it is not. Extra, repeated,
  // missing and non-string members are refused too.
  for (const char* text : {R"({"token":"a","other":1})", R"({"token":"a","token":"b"})",
                           R"({"token":1})", R"({})", R"({"token":"a"} x)", "[\"a\"]"}) {
    store.put_raw("capability-v1-" + route, text);
    auto bad = store.load_capability(route);
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.error(), "protected Remote capability is invalid") << text;
  }

  ASSERT_TRUE(store.delete_capability(route));
  // Deleting an entry that is already gone succeeds, so a caller may repeat a delete.
  ASSERT_TRUE(store.delete_capability(route));
  auto gone = store.load_capability(route);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
}

// A dismissed unlock prompt leaves the items locked and raises no error: only an unlocked
// keychain may say that an item is absent.
TEST(KeychainLookup, LockedIsToldApartFromAbsent) {
  using V = LookupVerdict;
  struct Case {
    const char* name;
    LookupFacts facts;
    V verdict;
    bool still_locked;
  };
  // The rows fix the precedence: a failure outranks any counts, then an open item gives Present,
  // then a locked item or collection gives Locked, and only what remains is Absent. still_locked
  // is a separate answer: one open item beside a locked one is Present yet still locked, while a
  // search refused as locked reports false.
  const Case cases[] = {
      {"nothing, collection open", {}, V::Absent, false},
      {"an open item", {.open_items = 1}, V::Present, false},
      {"an item left locked", {.locked_items = 1}, V::Locked, true},
      {"nothing found in a locked collection", {.collection_locked = true}, V::Locked, true},
      {"an open item beside a locked one", {.open_items = 1, .locked_items = 1}, V::Present, true},
      {"search refused as locked", {.failed = true, .failed_as_locked = true}, V::Locked, false},
      {"search failed", {.failed = true}, V::Unavailable, false},
      {"failed, though items were counted",
       {.failed = true, .open_items = 1},
       V::Unavailable,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judge_lookup(c.facts), c.verdict) << c.name;
    EXPECT_EQ(still_locked(c.facts), c.still_locked) << c.name;
  }
  const tenvora::Error locked = lookup_error(V::Locked);
  EXPECT_EQ(locked.message, "protected Remote storage is locked");
  EXPECT_EQ(locked.kind, tenvora::ErrorKind::Locked);
  EXPECT_EQ(lookup_error(V::Unavailable).message, "protected Remote storage is unavailable");
}

TEST(KeychainLookup, ALockedMemoryStoreAnswersEveryCallAsLocked) {
  MemorySecretStore store;
  const std::string route = remote_test::route_of(3);
  ASSERT_TRUE(store.save_identity(remote_test::fixed_identity()));
  ASSERT_TRUE(store.save_capability(route, {SecretText("t")}));
  store.locked = true;
  EXPECT_EQ(store.storage_locked().value(), true);
  // The results have different types, hence the generic lambda. A failed ASSERT_FALSE returns from
  // the lambda alone, so the remaining calls are still checked.
  const auto expect_locked = [](const auto& result, const char* call) {
    ASSERT_FALSE(result) << call;
    EXPECT_EQ(result.error(), "protected Remote storage is locked") << call;
    EXPECT_EQ(result.error_kind(), tenvora::ErrorKind::Locked) << call;
  };
  expect_locked(store.load_identity(), "load_identity");
  expect_locked(store.load_capability(route), "load_capability");
  expect_locked(store.save_capability(route, {SecretText("u")}), "save_capability");
  expect_locked(store.delete_capability(route), "delete_capability");
  store.locked = false;
  EXPECT_EQ(store.storage_locked().value(), false);
  // Still "t": the refused save did not write "u" and the refused delete removed nothing.
  EXPECT_EQ(store.load_capability(route).value()->token.str(), "t");
}

TEST(SecretText, MovedFromAndWipedTextsAreEmpty) {
  SecretText text(std::string(40, 's'));
  SecretText moved(std::move(text));
  EXPECT_EQ(moved.str(), std::string(40, 's'));
  // The standard leaves a moved-from std::string unspecified, so emptiness here is a promise of
  // SecretText itself, keeping a second copy of the secret from staying readable through the
  // source.
  EXPECT_TRUE(text.str().empty());  // NOLINT(bugprone-use-after-move)
  moved.wipe();
  EXPECT_TRUE(moved.str().empty());
}

}  // namespace
