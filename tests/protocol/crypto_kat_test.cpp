// Known-answer tests from the standards for every primitive the protocol uses.
#include <gtest/gtest.h>

#include "tenvora_remote/crypto.hpp"
#include "test_support.hpp"

namespace protocol_test {
namespace {

using namespace tenvora_remote::crypto;

// Ed25519 signing has no random input, so signatures can be compared byte for byte with the
// published ones.
TEST(ProtocolCryptoKnownAnswers, Ed25519Rfc8032Vectors) {
  struct Case {
    const char* seed;
    const char* public_key;
    const char* message;
    const char* signature;
  };
  const Case cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701c"
       "f9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0"
       "f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  for (const Case& c : cases) {
    Secret<32> seed(hex_array<32>(c.seed));
    auto message = hex(c.message);
    EXPECT_EQ(ed25519_public(seed), hex_array<32>(c.public_key));
    Signature sig = ed25519_sign(seed, message);
    EXPECT_EQ(sig, hex_array<64>(c.signature));
    EXPECT_TRUE(ed25519_verify(hex_array<32>(c.public_key), message, sig));
    // One flipped bit in the first half of the signature, the encoded point R, must be enough to
    // refuse it.
    sig[10] ^= 1;
    EXPECT_FALSE(ed25519_verify(hex_array<32>(c.public_key), message, sig));
    EXPECT_TRUE(ed25519_point_valid(hex_array<32>(c.public_key)));
  }
}

TEST(ProtocolCryptoKnownAnswers, Ed25519PointDecoding) {
  // y = 2 has no x on the curve; y = p (non-canonical) is refused; y = 1 (identity, small
  // order) decodes, as non-strict verification allows.
  Key32 y2{};
  // Keys are little-endian, so byte 0 holds the lowest bits and this is y = 2.
  y2[0] = 2;
  EXPECT_FALSE(ed25519_point_valid(y2));
  // p is 2^255 - 19, hence ed in the lowest byte and 7f in the highest. It would reduce to y = 0,
  // giving one point two encodings.
  Key32 y_p = hex_array<32>("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  EXPECT_FALSE(ed25519_point_valid(y_p));
  Key32 identity{};
  identity[0] = 1;
  EXPECT_TRUE(ed25519_point_valid(identity));
  Key32 identity_negative_zero = identity;
  // The top bit of the last byte is the sign of x. At y = 1 x is 0, which has no negative, so the
  // bit makes the encoding invalid.
  identity_negative_zero[31] |= 0x80;
  EXPECT_FALSE(ed25519_point_valid(identity_negative_zero));
  // Every derived key and its negation (the sign bit flipped) are points; y = 7, 8 and 11
  // have no x while y = 3 and 4 have one; y = p - 1 (order 2) has x = 0.
  for (std::uint8_t seed = 0; seed < 16; ++seed) {
    Key32 key = ed25519_public(Secret<32>(filled(seed)));
    EXPECT_TRUE(ed25519_point_valid(key)) << int(seed);
    // The curve equation uses x only squared, so -x lies on the curve whenever x does.
    key[31] ^= 0x80;
    EXPECT_TRUE(ed25519_point_valid(key)) << int(seed);
  }
  for (std::uint8_t y : {3, 4, 7, 8, 11}) {
    Key32 small{};
    small[0] = y;
    // y < 5 only splits these five values into the two that have an x and the three that do not;
    // it is no rule of the curve.
    EXPECT_EQ(ed25519_point_valid(small), y < 5) << int(y);
  }
  // Accepted because the sign bit is clear, the only valid form when x = 0.
  EXPECT_TRUE(ed25519_point_valid(
      hex_array<32>("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")));
}

// Both sides must reach the same secret from their own private key and the other's public key.
TEST(ProtocolCryptoKnownAnswers, X25519Rfc7748Vectors) {
  Secret<32> alice(
      hex_array<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  Secret<32> bob(hex_array<32>("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6"));
  const Key32 alice_public =
      hex_array<32>("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  const Key32 bob_public =
      hex_array<32>("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const Key32 shared =
      hex_array<32>("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(x25519_public(alice), alice_public);
  EXPECT_EQ(x25519_public(bob), bob_public);
  // Stops the test before the result is dereferenced below.
  ASSERT_TRUE(x25519_shared(alice, bob_public));
  EXPECT_EQ(x25519_shared(alice, bob_public)->bytes(), shared);
  EXPECT_EQ(x25519_shared(bob, alice_public)->bytes(), shared);
  // A key loaded once must give the same public key and secret as the functions that take the raw
  // secret.
  X25519Key loaded(alice);
  EXPECT_EQ(loaded.public_key(), alice_public);
  EXPECT_EQ(loaded.shared(bob_public)->bytes(), shared);
}

TEST(ProtocolCryptoKnownAnswers, X25519RefusesEveryLowOrderPeerKey) {
  // Points of order 1, 2, 4 and 8 and their non-canonical encodings (p - 1, p, p + 1, and
  // the top bit set, which X25519 ignores): each gives an all-zero secret for any own key.
  const char* low_order[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
      "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "0000000000000000000000000000000000000000000000000000000000000080",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b880",
  };
  // X25519 clamps the private key to a multiple of 8, and that multiple of any point whose order
  // divides 8 is the neutral element. The refusal therefore cannot depend on the own key; three
  // different ones are tried.
  for (std::uint8_t seed : {1, 60, 200}) {
    Secret<32> own(filled(seed));
    for (const char* point : low_order) {
      EXPECT_FALSE(x25519_shared(own, hex_array<32>(point))) << point;
    }
    // A point of large order next to them still agrees.
    EXPECT_TRUE(x25519_shared(own, x25519_public(Secret<32>(filled(9)))));
  }
}

// 42 bytes need two SHA-256 blocks, 32 + 10, so the expansion step has to chain and then cut the
// second block short.
TEST(ProtocolCryptoKnownAnswers, HkdfRfc5869Case1) {
  std::vector<std::uint8_t> ikm(22, 0x0b);
  auto okm =
      hkdf_sha256_bytes(ikm, hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42);
  EXPECT_EQ(okm, hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b"
                     "887185865"));
  // HKDF does not mix the wanted length into its output, so the fixed 32-byte form must equal the
  // start of the longer one.
  auto first32 = hkdf_sha256(ikm, hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"));
  EXPECT_TRUE(std::equal(first32.bytes().begin(), first32.bytes().end(), okm.begin()));
}

// The digest of the empty text is also the value that closes the signed text of a request without
// a body, there written in base64url.
TEST(ProtocolCryptoKnownAnswers, Sha256OfEmptyAndAbc) {
  EXPECT_EQ(sha256(std::string_view("")),
            hex_array<32>("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
  EXPECT_EQ(sha256(std::string_view("abc")),
            hex_array<32>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// The sealed form is the ciphertext followed by the 16-byte tag, so the first case, with no
// plaintext, is a tag alone. The third has additional data and 60 bytes of plaintext, which ends
// in a partial block of 12.
TEST(ProtocolCryptoKnownAnswers, AesGcmNistVectors) {
  struct Case {
    const char* key;
    const char* iv;
    const char* plaintext;
    const char* aad;
    const char* ciphertext_and_tag;
  };
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "00000000000000000000000000000000", "",
       "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
       "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
       "49a6b525b16aedf5aa0de657ba637b39",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
       "56828838c5f61e6393ba7a0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const Case& c : cases) {
    Secret<32> key(hex_array<32>(c.key));
    auto iv = hex_array<12>(c.iv);
    auto sealed = aes256gcm_seal(key, iv, hex(c.aad), hex(c.plaintext));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*sealed, hex(c.ciphertext_and_tag));
    // Opening needs the same key, IV and additional data as sealing, since the tag covers the
    // additional data too.
    auto opened = aes256gcm_open(key, iv, hex(c.aad), *sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, hex(c.plaintext));
    (*sealed)[sealed->size() - 1] ^= 1;
    // The flipped bit lies in the last byte of the tag, so the ciphertext itself is intact and
    // only the tag check can refuse it. No plaintext may come back.
    EXPECT_FALSE(aes256gcm_open(key, iv, hex(c.aad), *sealed));
  }
}

}  // namespace
}  // namespace protocol_test
