/*
 * Signs requests through signed_auth_headers and checks them by rebuilding the signed text from
 * outside. sign() makes the headers for the desktop role. verifies() takes the timestamp and nonce
 * back out of those headers, joins them with the parts its caller names, and checks the Ed25519
 * signature over the result. Both call make_desktop() separately, so they depend on it giving the
 * same identity each time. The last two tests pin which check answers first and what insert()
 * accepts.
 */
#include <gtest/gtest.h>

#include "tenvora_remote/protocol/auth_headers.hpp"
#include "tenvora_remote/protocol/labels.hpp"
#include "tenvora_remote/protocol/wire.hpp"
#include "test_support.hpp"

namespace protocol_test {
namespace {

// Long enough to pass the signer's capability check; RouteIsCheckedBeforeCapability shows one of
// 16 bytes being refused.
const std::string kCapability = b64_encode(filled(150));

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

HeaderSet sign(std::string_view method, std::string_view path, std::string_view body) {
  IdentityMaterial desktop = make_desktop();
  auto headers = signed_auth_headers(method, path, route_id(), "desktop", bytes_of(body),
                                     kCapability, desktop.signing_key());
  // ASSERT macros return void and cannot be used in a function with a result, so a failure is
  // recorded here and an empty set handed back.
  EXPECT_TRUE(headers) << headers.error();
  return headers ? *headers : HeaderSet{};
}

// The request parts come from the caller and not from the headers, so a test can change one of
// them and see whether the signature covers it.
bool verifies(const HeaderSet& h, std::string_view method, std::string_view path,
              std::string_view route, std::string_view role, std::string_view body) {
  auto signature = b64_decode(*h.find("X-Tenvora-Signature"));
  // The length is checked before the copy because sig holds exactly 64 bytes.
  if (!signature || signature->size() != 64) return false;
  crypto::Signature sig{};
  std::copy(signature->begin(), signature->end(), sig.begin());
  std::string text = relay_auth_text(method, path, route, role, *h.find("x-tenvora-timestamp"),
                                     *h.find("x-tenvora-nonce"), bytes_of(body));
  return crypto::ed25519_verify(make_desktop().identity_public(), crypto::as_bytes(text), sig);
}

TEST(ProtocolSignedHeaders, SixHeadersInOrderThatVerify) {
  HeaderSet h = sign("POST", "/v1/devices/revoke", R"({"route_id":"x"})");
  ASSERT_EQ(h.size(), 6u);
  const char* names[] = {"authorization",       "x-tenvora-route-id", "x-tenvora-role",
                         "x-tenvora-timestamp", "x-tenvora-nonce",    "x-tenvora-signature"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(h.entries()[i].first, names[i]);
  EXPECT_EQ(*h.find("Authorization"), "Bearer " + kCapability);
  EXPECT_EQ(*h.find("X-Tenvora-Route-Id"), route_id());
  EXPECT_EQ(*h.find("x-tenvora-role"), "desktop");
  // Unpadded base64url takes (4n + 2) / 3 characters: 16 nonce bytes give 22, and 64 signature
  // bytes give 86.
  EXPECT_EQ(h.find("x-tenvora-nonce")->size(), 22u);
  EXPECT_EQ(h.find("x-tenvora-signature")->size(), 86u);
  EXPECT_NEAR(std::stod(std::string(*h.find("x-tenvora-timestamp"))),
              static_cast<double>(now_millis()), 60000.0);
  EXPECT_TRUE(
      verifies(h, "POST", "/v1/devices/revoke", route_id(), "desktop", R"({"route_id":"x"})"));
}

TEST(ProtocolSignedHeaders, EverySignedPartMattersButTheCapabilityDoesNot) {
  const std::string body = R"({"a":1})";
  HeaderSet h = sign("POST", "/v1/artifacts/grants", body);
  std::string other_route = route_id();
  // Swapping between two letters guarantees a different route whatever the original character was.
  other_route[1] = other_route[1] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(verifies(h, "GET", "/v1/artifacts/grants", route_id(), "desktop", body));
  EXPECT_FALSE(verifies(h, "POST", "/v1/artifacts/grant", route_id(), "desktop", body));
  EXPECT_FALSE(verifies(h, "POST", "/v1/artifacts/grants", other_route, "desktop", body));
  EXPECT_FALSE(verifies(h, "POST", "/v1/artifacts/grants", route_id(), "mobile", body));
  EXPECT_FALSE(verifies(h, "POST", "/v1/artifacts/grants", route_id(), "desktop", R"({"a":2})"));
  // The unchanged request still verifies, which shows that each refusal above came from the one
  // part that differed.
  EXPECT_TRUE(verifies(h, "POST", "/v1/artifacts/grants", route_id(), "desktop", body));
}

TEST(ProtocolSignedHeaders, EmptyBodySignsTheHashOfNothing) {
  std::string text = relay_auth_text("GET", "/v1/connect", route_id(), "desktop", "5", "n", {});
  // The last part is the base64url SHA-256 of zero bytes: an empty body is still signed as a hash,
  // not as an empty line.
  EXPECT_EQ(text, join({RELAY_AUTH_LABEL, "GET", "/v1/connect", route_id(), "desktop", "5", "n",
                        "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU"}));
  HeaderSet h = sign("GET", "/v1/connect", "");
  EXPECT_TRUE(verifies(h, "GET", "/v1/connect", route_id(), "desktop", ""));
}

TEST(ProtocolSignedHeaders, FreshNonceAndSignatureEachCall) {
  HeaderSet a = sign("GET", "/v1/routes/status", "");
  HeaderSet b = sign("GET", "/v1/routes/status", "");
  // Ed25519 gives the same signature for the same text, so the signatures can differ only because
  // the signed text does.
  EXPECT_NE(*a.find("x-tenvora-nonce"), *b.find("x-tenvora-nonce"));
  EXPECT_NE(*a.find("x-tenvora-signature"), *b.find("x-tenvora-signature"));
}

TEST(ProtocolSignedHeaders, RouteIsCheckedBeforeCapability) {
  IdentityMaterial desktop = make_desktop();
  auto key = desktop.signing_key();
  const std::string capability16 = b64_encode(std::vector<std::uint8_t>(16, 1));
  EXPECT_EQ(
      signed_auth_headers("GET", "/", route_id() + "=", "desktop", {}, kCapability, key).error(),
      "invalid Remote route");
  // Route and capability are both bad here, and the error names the route; that fixes the order of
  // the checks.
  EXPECT_EQ(signed_auth_headers("GET", "/", "x", "desktop", {}, capability16, key).error(),
            "invalid Remote route");
  EXPECT_EQ(signed_auth_headers("GET", "/", route_id(), "desktop", {}, capability16, key).error(),
            "invalid Remote capability");
  // Route and capability are valid, so the line feed in the role gets as far as the header value
  // check.
  EXPECT_EQ(signed_auth_headers("GET", "/", route_id(), "desk\ntop", {}, kCapability, key).error(),
            "invalid Remote auth header");
}

TEST(ProtocolSignedHeaders, InsertChecksNamesAndValuesAndReplaces) {
  HeaderSet set;
  EXPECT_TRUE(insert(set, "X-A", "with\ttab").ok());
  EXPECT_TRUE(insert(set, "x-b", "").ok());
  EXPECT_TRUE(insert(set, "X-C", "caf\xC3\xA9").ok());
  EXPECT_EQ(insert(set, "X-A", "line\nfeed").error(), "invalid Remote auth header");
  EXPECT_EQ(insert(set, "X-A", "del\x7f").error(), "invalid Remote auth header");
  // The explicit length keeps the NUL in the string; built from the pointer alone it would be the
  // acceptable value "nul".
  EXPECT_EQ(insert(set, "X-A", std::string("nul\0", 4)).error(), "invalid Remote auth header");
  EXPECT_EQ(insert(set, "X A", "v").error(), "invalid Remote auth header");
  EXPECT_EQ(insert(set, "", "v").error(), "invalid Remote auth header");
  // Refused inserts leave the earlier value in place.
  EXPECT_EQ(*set.find("x-a"), "with\ttab");
  // Names match without regard to case, so this replaces X-A and the set stays at three entries.
  EXPECT_TRUE(insert(set, "x-A", "second").ok());
  EXPECT_EQ(set.size(), 3u);
  EXPECT_EQ(*set.find("X-A"), "second");
}

}  // namespace
}  // namespace protocol_test
