#include <gtest/gtest.h>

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
    EXPECT_EQ(text.size(), (bytes.size() * 4 + 2) / 3);
    EXPECT_EQ(b64_decode(text), bytes);
    EXPECT_EQ(b64_decoded_size(text), bytes.size());
    std::string appended = "x";
    b64_append(appended, bytes);
    EXPECT_EQ(appended, "x" + text);
    bytes.push_back(static_cast<std::uint8_t>(n * 37 + 250));
  }
  EXPECT_EQ(b64_encode(std::vector<std::uint8_t>{0xfb, 0xff}), "-_8");
}

TEST(ProtocolBase64Url, RejectsForeignCharactersPaddingRemainderAndUnusedBits) {
  const char* rejected[] = {"QQ==", "QQ=", "Q", "QUJD\n", "QU JD", "a+b/", "QR", "QUJ", "QUJDR"};
  for (const char* text : rejected) {
    EXPECT_FALSE(b64_decode(text)) << text;
    EXPECT_FALSE(b64_decoded_size(text)) << text;
  }
  EXPECT_TRUE(b64_decode("QQ"));
  EXPECT_TRUE(b64_decode("QUE"));
  EXPECT_TRUE(b64_decode(""));
}

TEST(ProtocolBase64Url, CanonicalSixteenBytesOnlyEndsInAQgw) {
  const std::string stem(21, 'A');
  for (char last :
       std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_")) {
    bool expected = last == 'A' || last == 'Q' || last == 'g' || last == 'w';
    EXPECT_EQ(validate_b64<16>(stem + last).has_value(), expected) << last;
  }
  EXPECT_FALSE(validate_b64<16>(stem + "A=="));
  EXPECT_FALSE(validate_b64<16>(std::string(21, 'A')));
  EXPECT_FALSE(validate_b64<16>(std::string(23, 'A')));
}

TEST(ProtocolBase64Url, CanonicalThirtyTwoBytesEndsInSixteenCharacters) {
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
  EXPECT_TRUE(validate_b64<12>(std::string(16, 'A')));
}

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
