#include <gtest/gtest.h>

#include "support/fixtures.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"

namespace {

using namespace tenvora_remote;

const std::string kSeed = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA";
const std::string kExchange = "ISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0-P0A";

TEST(IdentitySecret, IsTwoSortedKeysCompact127Bytes) {
  const SecretText text = encode_identity_secret(remote_test::fixed_identity());
  EXPECT_EQ(text.str(),
            "{\"exchange_secret\":\"" + kExchange + "\",\"identity_seed\":\"" + kSeed + "\"}");
  EXPECT_EQ(text.str().size(), 127u);
}

TEST(IdentitySecret, RoundTripsThroughTheStore) {
  MemorySecretStore store;
  auto none = store.load_identity();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(store.save_identity(remote_test::fixed_identity()));
  auto loaded = store.load_identity();
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((**loaded).identity_seed, remote_test::fixed_identity().identity_seed);
  EXPECT_EQ((**loaded).exchange_secret, remote_test::fixed_identity().exchange_secret);
  EXPECT_TRUE(store.raw("desktop-identity-v1").has_value());
}

class InvalidIdentity : public ::testing::TestWithParam<std::string> {};

TEST_P(InvalidIdentity, IsRefused) {
  MemorySecretStore store;
  store.put_raw("desktop-identity-v1", GetParam());
  auto loaded = store.load_identity();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "protected Remote identity is invalid");
}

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
  store.put_raw("desktop-identity-v1", "\xff\xfe");
  EXPECT_EQ(store.load_identity().error(), "protected Remote storage is invalid");
}

TEST(CapabilitySecret, StoredUnderItsRouteAsOneTokenMember) {
  MemorySecretStore store;
  const std::string route = remote_test::route_of(7);
  ASSERT_TRUE(store.save_capability(route, {SecretText("tok\"en")}));
  EXPECT_EQ(store.raw("capability-v1-" + route), R"({"token":"tok\"en"})");
  auto loaded = store.load_capability(route);
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((**loaded).token.str(), "tok\"en");
  // A token of the wrong form loads; the signed headers refuse it later.
  store.put_raw("capability-v1-" + route, R"( {"token":"short"} )");
  ASSERT_TRUE(store.load_capability(route));

  for (const char* text : {R"({"token":"a","other":1})", R"({"token":"a","token":"b"})",
                           R"({"token":1})", R"({})", R"({"token":"a"} x)", "[\"a\"]"}) {
    store.put_raw("capability-v1-" + route, text);
    auto bad = store.load_capability(route);
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.error(), "protected Remote capability is invalid") << text;
  }

  ASSERT_TRUE(store.delete_capability(route));
  ASSERT_TRUE(store.delete_capability(route));
  auto gone = store.load_capability(route);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
}

TEST(SecretText, MovedFromAndWipedTextsAreEmpty) {
  SecretText text(std::string(40, 's'));
  SecretText moved(std::move(text));
  EXPECT_EQ(moved.str(), std::string(40, 's'));
  EXPECT_TRUE(text.str().empty());  // NOLINT(bugprone-use-after-move)
  moved.wipe();
  EXPECT_TRUE(moved.str().empty());
}

}  // namespace
