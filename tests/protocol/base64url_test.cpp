/*
 * Checks the unpadded URL-safe base64 code against round trips, hand-picked bad texts and an
 * encoder built on OpenSSL, then the small wire rules that sit beside it. Decoding must be
 * canonical: each byte string has exactly one accepted text, so leftover bits in the last
 * character must be zero. b64_decoded_size is held to the same verdict as b64_decode throughout,
 * since it has to refuse whatever the decoder refuses.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/wire.hpp"
#include "test_support.hpp"

namespace protocol_test {
namespace {

TEST(ProtocolBase64Url, EncodesWithoutPaddingAndRoundTripsEveryLength) {
  std::vector<std::uint8_t> bytes;
  for (int n = 0; n < 70; ++n) {
    std::string text = b64_encode(bytes);
    EXPECT_EQ(text.find('='), std::string::npos);
    // One byte gives (4 + 2) / 3 = 2 characters, two give 10 / 3 = 3, and three give 14 / 3 = 4.
    EXPECT_EQ(text.size(), (bytes.size() * 4 + 2) / 3);
    EXPECT_EQ(b64_decode(text), bytes);
    EXPECT_EQ(b64_decoded_size(text), bytes.size());
    std::string appended = "x";
    b64_append(appended, bytes);
    EXPECT_EQ(appended, "x" + text);
    // The cast wraps modulo 256, so the values jump about: 250 first, then 287 - 256 = 31.
    bytes.push_back(static_cast<std::uint8_t>(n * 37 + 250));
  }
  // The 16 bits split into 62, 63 and 60 (the last four bits and two zeros), which covers both
  // characters that differ from standard base64.
  EXPECT_EQ(b64_encode(std::vector<std::uint8_t>{0xfb, 0xff}), "-_8");
}

TEST(ProtocolBase64Url, RejectsForeignCharactersPaddingRemainderAndUnusedBits) {
  // "QR" fails where "QQ" passes because R is 17, whose low four bits are not zero and belong to
  // no byte. "QUJ" fails likewise on its low two bits. "Q" and "QUJDR" leave a single character
  // over, which cannot hold a byte.
  const char* rejected[] = {"QQ==", "QQ=", "Q", "QUJD\n", "QU JD", "a+b/", "QR", "QUJ", "QUJDR"};
  for (const char* text : rejected) {
    EXPECT_FALSE(b64_decode(text)) << text;
    EXPECT_FALSE(b64_decoded_size(text)) << text;
  }
  EXPECT_TRUE(b64_decode("QQ"));
  EXPECT_TRUE(b64_decode("QUE"));
  EXPECT_TRUE(b64_decode(""));
}

// Standard base64 from OpenSSL, moved to the URL-safe alphabet and stripped of its padding: a
// reference the encoder and decoder share nothing with.
std::string reference_b64url(const std::vector<std::uint8_t>& bytes) {
  // EVP_EncodeBlock pads to whole groups of four and also writes a closing NUL, hence the extra
  // byte. Its return value leaves the NUL out.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  // The NUL has to go first, or the loop below would see it at the back and strip no padding.
  out.resize(static_cast<std::size_t>(written));
  while (!out.empty() && out.back() == '=') out.pop_back();
  std::replace(out.begin(), out.end(), '+', '-');
  std::replace(out.begin(), out.end(), '/', '_');
  return out;
}

TEST(ProtocolBase64Url, LongTextsMatchAReferenceEncoderAndDecodeBack) {
  // Every 12-bit value in every place of a group, then lengths around the envelope's sizes.
  std::vector<std::uint8_t> all;
  // Each group of three bytes is n written twice: 0xABC becomes AB CA BC, so both halves of the
  // four characters carry the same 12 bits.
  for (std::uint32_t n = 0; n < 4096; ++n) {
    all.push_back(static_cast<std::uint8_t>(n >> 4));
    all.push_back(static_cast<std::uint8_t>(((n & 15) << 4) | (n >> 8)));
    all.push_back(static_cast<std::uint8_t>(n));
  }
  // The full size is a multiple of three, so one and two bytes less give tails of three and two
  // characters. 148 and 4099 leave one byte over, 149 leaves two.
  for (std::size_t size : {all.size(), all.size() - 1, all.size() - 2, std::size_t{148},
                           std::size_t{149}, std::size_t{4099}}) {
    const std::vector<std::uint8_t> bytes(all.begin(), all.begin() + static_cast<long>(size));
    const std::string text = b64_encode(bytes);
    EXPECT_EQ(text, reference_b64url(bytes)) << size;
    EXPECT_EQ(b64_decode(text), bytes) << size;
    EXPECT_EQ(b64_decoded_size(text), size) << size;
  }
}

TEST(ProtocolBase64Url, AForeignCharacterAnywhereInALongTextIsRefused) {
  // Whole groups are checked together after decoding: a bad character early, late or in the
  // tail must still refuse the text, and the check alone must agree with the decoder.
  std::vector<std::uint8_t> bytes(3000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  // 3000 bytes fill exactly 1000 groups without a tail, so the appended "QQ" keeps the text valid
  // at 4002 characters.
  const std::string text = b64_encode(bytes) + "QQ";  // a tail of two characters
  // These are both ends of the first group, the end of a middle group, the last character of the
  // last whole group, and both tail characters.
  for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{1999}, text.size() - 3,
                         text.size() - 2, text.size() - 1}) {
    // The last two are negative where char is signed, which would expose a table lookup that
    // forgets to convert to unsigned.
    for (char foreign : {'=', '+', '/', '.', ' ', '\0', '\x80', '\xff'}) {
      std::string bad = text;
      bad[at] = foreign;
      EXPECT_FALSE(b64_decode(bad)) << at << " " << int(foreign);
      EXPECT_FALSE(b64_decoded_size(bad)) << at << " " << int(foreign);
    }
  }
  EXPECT_TRUE(b64_decode(text));
}

TEST(ProtocolBase64Url, CanonicalSixteenBytesOnlyEndsInAQgw) {
  const std::string stem(21, 'A');
  for (char last :
       std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_")) {
    // 21 characters carry 126 of the 128 bits, so the last one adds two and its low four must be
    // zero: values 0, 16, 32 and 48.
    bool expected = last == 'A' || last == 'Q' || last == 'g' || last == 'w';
    EXPECT_EQ(validate_b64<16>(stem + last).has_value(), expected) << last;
  }
  EXPECT_FALSE(validate_b64<16>(stem + "A=="));
  EXPECT_FALSE(validate_b64<16>(std::string(21, 'A')));
  EXPECT_FALSE(validate_b64<16>(std::string(23, 'A')));
}

TEST(ProtocolBase64Url, CanonicalThirtyTwoBytesEndsInSixteenCharacters) {
  // 42 characters carry 252 of the 256 bits; the last adds four, so its value must be a multiple
  // of 4, which leaves sixteen characters.
  const std::string allowed = "AEIMQUYcgkosw048";
  const std::string stem(42, 'A');
  for (char last :
       std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_")) {
    EXPECT_EQ(validate_b64<32>(stem + last).has_value(), allowed.find(last) != std::string::npos)
        << last;
  }
  EXPECT_FALSE(validate_b64<32>(stem + "A="));
  EXPECT_FALSE(validate_b64<32>(""));
  EXPECT_FALSE(validate_b64<32>(std::string(22, 'A')));
  EXPECT_FALSE(validate_b64<12>(""));
  // 12 bytes fill 16 characters exactly, so there are no spare bits to check.
  EXPECT_TRUE(validate_b64<12>(std::string(16, 'A')));
}

// Dropping an empty part would make {"a", "", "b"} and {"a", "b"} the same text, and a signature
// over one would fit the other.
TEST(ProtocolWireRules, JoinKeepsEmptyPartsAndAddsNothingAtTheEnd) {
  EXPECT_EQ(join({"a", "", "b"}), std::string("a\n\nb"));
  EXPECT_EQ(join({"only"}), "only");
  EXPECT_EQ(join({"", ""}), "\n");
}

TEST(ProtocolWireRules, RandomIdentifiersAreFreshBase64Url) {
  std::string a = random_b64();
  std::string b = random_b64();
  EXPECT_EQ(a.size(), 22u);
  EXPECT_TRUE(validate_b64<16>(a));
  EXPECT_NE(a, b);
}

// The limit is 1 to 128 characters from ASCII letters, digits, '-' and '_'. The second argument
// only names the field in the error.
TEST(ProtocolWireRules, SafeIdBoundaries) {
  struct Case {
    std::string value;
    bool ok;
  };
  const Case cases[] = {{std::string(128, 'a'), true},
                        {std::string(129, 'a'), false},
                        {"", false},
                        {"Az09-_", true},
                        {"a.b", false},
                        {"a b", false},
                        {"a/b", false},
                        {"caf\xC3\xA9", false}};
  for (const auto& c : cases) {
    auto r = safe_id(c.value, "task_id");
    EXPECT_EQ(r.ok(), c.ok) << c.value;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "invalid Remote task_id");
    }
  }
}

}  // namespace
}  // namespace protocol_test
