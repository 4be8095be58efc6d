/*
 * Covers the small building blocks around the protocol: id and version syntax, the millisecond
 * clock, identity keys and their wiping, and checks on Relay replies. Most tests are tables of
 * edge values or published key vectors. The reply tests check the key set and the encoded fields
 * separately, so one object can fail one check and pass another.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include <boost/json/parse.hpp>

#include "tenvora_remote/clock.hpp"
#include "tenvora_remote/identifiers.hpp"
#include "tenvora_remote/relay_reply.hpp"
#include "test_support.hpp"

namespace protocol_test {
namespace {

TEST(ProtocolRemoteModel, WireIdAndAppVersionTables) {
  for (const char* ok : {"-", "_", "task-17"}) EXPECT_TRUE(valid_wire_id(ok)) << ok;
  EXPECT_TRUE(valid_wire_id(std::string(128, 'a')));
  EXPECT_FALSE(valid_wire_id(std::string(129, 'a')));
  // Empty text, a dot, a space and a letter outside ASCII are all refused.
  for (const char* bad : {"", "a.b", "a b", "\xC3\xA9"}) EXPECT_FALSE(valid_wire_id(bad)) << bad;

  for (const char* ok : {"1.2.3", "2024.11.0-beta+5", "0"}) EXPECT_TRUE(valid_app_version(ok));
  // Dots and hyphens are fine inside a version, as the accepted list shows, but not as its first
  // character.
  for (const char* bad : {".1", "-1", "", "1 2"}) EXPECT_FALSE(valid_app_version(bad)) << bad;
  EXPECT_TRUE(valid_app_version(std::string(32, '1')));
  EXPECT_FALSE(valid_app_version(std::string(33, '1')));
}

TEST(ProtocolRemoteModel, DeviceIdIsFirstSixteenBytesOfTheKeyDigest) {
  // SHA-256 of 32 zero bytes starts 66687aadf862bd776c8fc18b8e9f8e20.
  std::array<std::uint8_t, 32> zero{};
  EXPECT_EQ(device_id(zero), b64_encode(hex("66687aadf862bd776c8fc18b8e9f8e20")));
  EXPECT_EQ(device_id(zero).size(), 22u);
}

TEST(ProtocolRemoteModel, ClockRuleAtTheEdges) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  // A time before the epoch gives 0. The result is unsigned, so a plain conversion of -5000 would
  // become a huge number.
  EXPECT_EQ(millis_since_epoch(epoch - seconds(5)), 0u);
  EXPECT_EQ(millis_since_epoch(epoch), 0u);
  EXPECT_EQ(millis_since_epoch(epoch + milliseconds(1500)), 1500u);
  // Fractions are cut off, not rounded: 1999 microseconds give 1.
  EXPECT_EQ(millis_since_epoch(epoch + microseconds(1999)), 1u);
  const std::uint64_t now = now_millis();
  // A lower bound that also catches a wrong unit, since a clock in seconds would be about a
  // thousand times smaller.
  EXPECT_GT(now, 1700000000000u);
}

TEST(ProtocolRemoteModel, IdentityDerivesBothPublicKeys) {
  // RFC 8032 test 1 seed and RFC 7748 Alice secret.
  IdentityMaterial identity(
      hex_array<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"),
      hex_array<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  // The first constructor argument yields the Ed25519 key and the second the X25519 key; swapping
  // them would break both comparisons.
  EXPECT_EQ(identity.identity_public(),
            hex_array<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
  EXPECT_EQ(identity.exchange_public(),
            hex_array<32>("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
  EXPECT_EQ(identity.signing_key().public_key(), identity.identity_public());
}

TEST(ProtocolRemoteModel, GeneratedIdentitiesDifferAndMovesWipeTheSource) {
  IdentityMaterial a = IdentityMaterial::generate();
  IdentityMaterial b = IdentityMaterial::generate();
  EXPECT_NE(a.identity_seed, b.identity_seed);
  EXPECT_NE(a.identity_seed, a.exchange_secret);
  // Copied before the move, because the move clears the source and nothing would be left to
  // compare with.
  const auto seed = a.identity_seed;
  IdentityMaterial moved(std::move(a));
  EXPECT_EQ(moved.identity_seed, seed);
  // Reading the moved-from object is the point here: both secrets must be zero in the old place.
  EXPECT_EQ(a.identity_seed, (std::array<std::uint8_t, 32>{}));  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(a.exchange_secret, (std::array<std::uint8_t, 32>{}));
}

TEST(ProtocolRemoteModel, SecretWipesOnDestructionInPlace) {
  // Raw storage outlives the object, so its bytes can still be looked at once the destructor has
  // run. alignas is needed for building the object in it.
  alignas(crypto::Secret<32>) unsigned char storage[sizeof(crypto::Secret<32>)];
  auto* secret = new (storage) crypto::Secret<32>(filled(1));
  secret->~Secret();
  for (unsigned char byte : storage) EXPECT_EQ(byte, 0);
}

TEST(ProtocolRemoteModel, RelayReplyChecks) {
  auto reply = boost::json::parse(R"({"route_id":")" + route_id() + R"(","status":"active"})");
  EXPECT_TRUE(require_exact_keys(reply, {"route_id", "status"}).ok());
  EXPECT_EQ(require_exact_keys(reply, {"route_id"}).error(), "unexpected Relay response fields");
  // The number of keys is right but one name differs, so names are compared and not just counted.
  EXPECT_EQ(require_exact_keys(reply, {"route_id", "state"}).error(),
            "unexpected Relay response fields");
  // A reply that is no object gets an error of its own instead of the one for unexpected fields.
  EXPECT_EQ(require_exact_keys(boost::json::parse("[]"), {}).error(), "invalid Relay response");
  EXPECT_EQ(*required_b64<32>(reply, "route_id"), route_id());
  EXPECT_EQ(required_b64<32>(reply, "status").error(), "invalid Relay status");
  // The size is part of the check: text that is good for 32 bytes is refused for 16.
  EXPECT_EQ(required_b64<16>(reply, "route_id").error(), "invalid Relay route_id");
  EXPECT_EQ(required_b64<32>(boost::json::parse("3"), "route_id").error(),
            "invalid Relay route_id");
}

TEST(ProtocolRemoteModel, NestedReplyObjectChecks) {
  // 22 characters hold 132 bits for 16 bytes, so the last one must end in four zero bits. Q is 16,
  // binary 010000, and fits; B is 1 and does not, as the last case shows.
  const std::string id = std::string(21, 'A') + "Q";
  const std::string token = route_id();
  // The values arrive as raw JSON, so a case can pass a quoted string or a bare 7.
  const auto object_text = [](const std::string& token_json, const std::string& id_json,
                              const std::string& extra) {
    return "{\"token\":" + token_json + ",\"key_id\":" + id_json + extra + "}";
  };
  const auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
  struct Case {
    std::string json;
    std::string keys;  // require_exact_map_keys against {token, key_id}
    // For this field and the next, the expected outcome is either the accepted text or the error
    // message.
    std::string token;
    std::string key_id;
  };
  const std::string fields = "unexpected Relay response fields";
  // The extra-member case fails the key set yet both values still read, and the padded token does
  // the reverse.
  const Case cases[] = {
      {object_text(quoted(token), quoted(id), ""), "ok", token, id},
      {"{\"key_id\":" + quoted(id) + ",\"token\":" + quoted(token) + "}", "ok", token, id},
      {object_text(quoted(token), quoted(id), ",\"x\":1"), fields, token, id},
      {"{\"token\":" + quoted(token) + "}", fields, token, "invalid Relay key_id"},
      {object_text(quoted(token + "="), quoted(id), ""), "ok", "invalid Relay token", id},
      {object_text("7", quoted(token), ""), "ok", "invalid Relay token", "invalid Relay key_id"},
      {object_text(quoted(id), quoted(id.substr(0, 21) + "B"), ""), "ok", "invalid Relay token",
       "invalid Relay key_id"},
  };
  for (const Case& c : cases) {
    const auto object = boost::json::parse(c.json).as_object();
    auto keys = require_exact_map_keys(object, {"token", "key_id"});
    EXPECT_EQ(keys ? "ok" : keys.error(), c.keys) << c.json;
    auto t = required_b64_map<32>(object, "token");
    EXPECT_EQ(t ? *t : t.error(), c.token) << c.json;
    // A token in this place is too long for 16 bytes, just as an id is too short for the 32 asked
    // for above.
    auto k = required_b64_map<16>(object, "key_id");
    EXPECT_EQ(k ? *k : k.error(), c.key_id) << c.json;
  }
}

}  // namespace
}  // namespace protocol_test
