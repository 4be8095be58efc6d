/*
 * Parses minisign public keys and signatures and checks data against them with OpenSSL. Both
 * arrive as whole text files wrapped in a further layer of Base64, so each reader decodes the
 * file, splits it into lines and decodes the binary lines again. The readers check form only:
 * nothing in a MinisignSignature, its trusted comment included, is proven until verify has
 * succeeded with the expected key.
 */
#include "framework/updater/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base64.hpp"

namespace fw::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Returns views into `text`, which must outlive them. A final newline adds no empty line, so
// "a\nb\n" gives two lines, but "a\n\n" also gives two, the second empty. A '\r' before the
// newline is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> decode_text(std::string_view base64) {
  auto bytes = decode_base64(base64);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> sig,
                    std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx) return false;
  // Ed25519 hashes internally, so OpenSSL requires a null digest here and the one-shot
  // EVP_DigestVerify below.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Other results, whether a mismatch or an internal error, count as not verified.
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), message.data(), message.size()) == 1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 64> digest{};
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_blake2b512(), nullptr) != 1 ||
      size != digest.size())
    return std::nullopt;
  return digest;
}

}  // namespace

tenvora::Result<MinisignPublicKey> read_public_key(std::string_view base64_file) {
  const auto bad = [] {
    return tenvora::fail("the updater public key is not a minisign public key");
  };
  const auto text = decode_text(base64_file);
  if (!text) return bad();
  const auto lines = lines_of(*text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return bad();
  const auto bytes = decode_base64(lines[1]);
  // The 42 bytes are a two-byte algorithm mark, an eight-byte key id and the 32-byte key, which
  // sets the offsets 2 and 10 below.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return bad();
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

tenvora::Result<MinisignSignature> read_signature(std::string_view base64_file) {
  const auto bad = [] { return tenvora::fail("the update signature is not a minisign signature"); };
  const auto text = decode_text(base64_file);
  if (!text) return bad();
  const auto lines = lines_of(*text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return bad();
  const auto main = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  // The main line has 2 + 8 + 64 bytes: algorithm, key id and signature. The global signature is
  // 64 bytes with nothing before it.
  if (!main || main->size() != 74 || !global || global->size() != 64) return bad();
  MinisignSignature signature;
  // The case of the second letter matters: "ED" signs the BLAKE2b-512 digest of the data, "Ed" the
  // data itself.
  const std::string_view algorithm(reinterpret_cast<const char*>(main->data()), 2);
  if (algorithm == "ED")
    signature.prehashed = true;
  else if (algorithm == "Ed")
    signature.prehashed = false;
  else
    return tenvora::fail("the update signature uses an unknown algorithm");
  std::copy_n(main->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(main->begin() + 10, 64, signature.signature.begin());
  // Kept without its prefix, because the global signature covers only the text after it.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

tenvora::Result<void> verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data) {
  // The id merely tells which key was meant and gives a clearer message; the proof comes from the
  // signature checks below.
  if (signature.key_id != key.key_id)
    return tenvora::fail("the update was signed with another key than the configured one");
  // Declared outside the branch because `data` is pointed at it and is read after the branch ends.
  std::optional<std::array<std::uint8_t, 64>> digest;
  if (signature.prehashed) {
    digest = blake2b512(data);
    if (!digest) return tenvora::fail("the update signature could not be checked");
    data = *digest;
  }
  if (!ed25519_verify(key.key, signature.signature, data))
    return tenvora::fail("the update signature does not match the archive");
  // The second signature covers the 64 signature bytes followed by the comment. This ties the
  // comment to this one signature, so it can be neither edited nor moved to another.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verify(key.key, signature.global_signature, global))
    return tenvora::fail("the update signature's trusted comment does not verify");
  return {};
}

}  // namespace fw::updater
