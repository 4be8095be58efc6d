// Minisign files as the updater meets them: the public key of the configuration, the signature
// file that the manifest carries (and the release its trusted comment names), and the archive
// bytes they must cover. The input holds the three parts separated by lines of "~~~"; the first
// byte says whether the two files are given as their Base64 text (odd) or as the files
// themselves, which the target encodes (even).
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/updater/minisign.hpp"
#include "framework/updater/release_comment.hpp"
#include "support/check.hpp"

namespace {

using namespace fw::updater;

constexpr std::string_view kSeparator = "\n~~~\n";

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The same check written against OpenSSL directly, to compare with.
bool ed25519_ok(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 64> sig,
                std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  return pkey && ctx &&
         EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), message.data(), message.size()) == 1;
}

bool reference_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                      std::span<const std::uint8_t> data) {
  if (key.key_id != signature.key_id) return false;
  std::vector<std::uint8_t> covered(data.begin(), data.end());
  if (signature.prehashed) {
    covered.assign(64, 0);
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), covered.data(), &n, EVP_blake2b512(), nullptr) != 1)
      return false;
  }
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  return ed25519_ok(key.key, signature.signature, covered) &&
         ed25519_ok(key.key, signature.global_signature, global);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool given_as_base64 = data[0] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view parts[3];
  for (int i = 0; i < 2; ++i) {
    const auto at = rest.find(kSeparator);
    if (at == std::string_view::npos) return 0;
    parts[i] = rest.substr(0, at);
    rest.remove_prefix(at + kSeparator.size());
  }
  parts[2] = rest;
  const auto as_given = [&](std::string_view file) {
    return given_as_base64 ? std::string(file) : base64(file);
  };

  auto key = read_public_key(as_given(parts[0]));
  if (!key) {
    FUZZ_CHECK(key.error() == "the updater public key is not a minisign public key", key.error());
  }
  auto signature = read_signature(as_given(parts[1]));
  if (!signature) {
    FUZZ_CHECK(signature.error() == "the update signature is not a minisign signature" ||
                   signature.error() == "the update signature uses an unknown algorithm",
               signature.error());
  }
  if (signature) {
    // The trusted comment names the release the signature stands for, or it is refused.
    auto named = check_release_comment(signature->trusted_comment, "0.2.0", "linux-x86_64");
    FUZZ_CHECK(named.ok() ||
                   named.error() ==
                       "the update signature does not name the release's version and platform" ||
                   named.error().starts_with("the update signature is for version ") ||
                   named.error().starts_with("the update signature is for platform "),
               named.error());
    FUZZ_CHECK(!named.ok() || signature->trusted_comment.find("version:0.2.0") != std::string::npos,
               signature->trusted_comment);
  }
  if (!key || !signature) return 0;

  std::vector<std::uint8_t> archive(parts[2].begin(), parts[2].end());
  auto verified = verify(*key, *signature, archive);
  FUZZ_CHECK(verified.ok() == reference_verify(*key, *signature, archive),
             verified.ok() ? "accepted" : verified.error());
  if (!verified) {
    static const std::string_view kErrors[] = {
        "the update was signed with another key than the configured one",
        "the update signature could not be checked",
        "the update signature does not match the archive",
        "the update signature's trusted comment does not verify"};
    FUZZ_CHECK(
        std::find(std::begin(kErrors), std::end(kErrors), verified.error()) != std::end(kErrors),
        verified.error());
    return 0;
  }
  // What verifies covers every byte of the archive and of the trusted comment.
  std::vector<std::uint8_t> changed = archive;
  if (changed.empty()) {
    changed.push_back(0);
  } else {
    changed[archive.size() / 2] ^= 0x20;
  }
  FUZZ_CHECK(!verify(*key, *signature, changed), "a changed archive verified");
  MinisignSignature other_comment = *signature;
  other_comment.trusted_comment += "x";
  FUZZ_CHECK(!verify(*key, other_comment, archive), "a changed trusted comment verified");
  return 0;
}
