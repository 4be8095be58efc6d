/*
 * Checks the short ids and hashes made from keys and labels, and the link key derived between a
 * desktop and a phone. Hash tests rebuild the expected digest by hand and compare its first 16
 * bytes. Link key tests hold the desktop's secrets and feed in the phone's public texts, changing
 * one input at a time or replacing the peer key with one that must be refused.
 */
#include <gtest/gtest.h>

#include "tenvora_remote/protocol/labels.hpp"
#include "tenvora_remote/protocol/wire.hpp"
#include "test_support.hpp"

namespace protocol_test {
namespace {

TEST(ProtocolKeys, KeyIdIsTwentyTwoUrlSafeCharacters) {
  for (std::uint8_t seed : {0, 1, 77, 255}) {
    std::string id = key_id(filled(seed));
    // 16 bytes are 128 bits, and at six bits a character that takes 22 characters without padding.
    EXPECT_EQ(id.size(), 22u);
    EXPECT_TRUE(validate_b64<16>(id));
  }
}

TEST(ProtocolKeys, HashesAreDomainSeparatedAndExact) {
  EXPECT_NE(session_hash("Session"), session_hash("session"));
  EXPECT_NE(session_hash("s "), session_hash("s"));
  // With an empty session the hashed text is just the label and a newline, which fixes the
  // separator as part of the format.
  auto empty = crypto::sha256(std::string(SESSION_HASH_LABEL) + "\n");
  EXPECT_TRUE(std::equal(empty.begin(), empty.begin() + 16, session_hash("").begin()));
  EXPECT_NE(type_hash("approval.approved"), type_hash("approval.rejected"));
  // Equal text under the two labels must not collide.
  EXPECT_NE(type_hash("approval.approved"), session_hash("approval.approved"));
  auto typed = crypto::sha256(join({TYPE_HASH_LABEL, "task.create"}));
  EXPECT_TRUE(std::equal(typed.begin(), typed.begin() + 16, type_hash("task.create").begin()));
}

TEST(ProtocolKeys, LinkKeyDependsOnEveryInputInItsPlace) {
  IdentityMaterial desktop = make_desktop();
  TestPhone phone = make_phone();
  const std::string desktop_id = b64_encode(desktop.identity_public());
  const std::string desktop_exchange = b64_encode(desktop.exchange_public());
  auto derive = [&](std::string route, std::string desk, std::string mobile) {
    auto key = link_key(desktop, route, phone.exchange_text, desk, mobile, desktop_exchange);
    EXPECT_TRUE(key);
    return key ? key->bytes() : crypto::Key32{};
  };
  const auto base = derive(route_id(), desktop_id, phone.identity_text);
  EXPECT_EQ(base, derive(route_id(), desktop_id, phone.identity_text));
  // The same two identities in swapped places must give another key, so the order of the inputs is
  // part of the derivation.
  EXPECT_NE(base, derive(route_id(), phone.identity_text, desktop_id));
  std::string other_route = route_id();
  // Turns A into B and anything else into A, so the route always changes yet keeps its length and
  // alphabet.
  other_route[0] = other_route[0] == 'A' ? 'B' : 'A';
  EXPECT_NE(base, derive(other_route, desktop_id, phone.identity_text));
}

TEST(ProtocolKeys, LinkKeyRefusesNonCanonicalPeerKeys) {
  IdentityMaterial desktop = make_desktop();
  TestPhone phone = make_phone();
  const std::string padded = phone.exchange_text + "=";
  std::string trailing_bits = phone.exchange_text;
  // 43 characters hold 258 bits for a 256-bit key, so the last character's value must be a
  // multiple of 4. B is 1 and C is 2, so either leaves spare bits set.
  trailing_bits.back() = trailing_bits.back() == 'B' ? 'C' : 'B';  // never a valid 43rd char
  for (const std::string& bad :
       {padded, trailing_bits, std::string("short"), std::string(42, 'A') + "+"}) {
    EXPECT_EQ(link_key(desktop, route_id(), bad, "d", "m", "x").error(),
              "invalid peer exchange key")
        << bad;
  }
}

TEST(ProtocolKeys, LinkKeyRefusesLowOrderPeerKeys) {
  IdentityMaterial desktop = make_desktop();
  // Canonical texts of points whose agreement is all zeros: 0, 1 and a point of order 8.
  std::array<std::uint8_t, 32> zero{}, one{};
  one[0] = 1;
  const auto order8 =
      hex_array<32>("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
  // These texts decode without trouble, so the refusal has to come from the agreement itself, not
  // from the text check.
  for (const auto& point : {zero, one, order8}) {
    EXPECT_EQ(link_key(desktop, route_id(), b64_encode(point), "d", "m", "x").error(),
              "invalid peer exchange key")
        << b64_encode(point);
  }
}

}  // namespace
}  // namespace protocol_test
