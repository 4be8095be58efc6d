/*
 * Wraps OpenSSL for SHA-256, random bytes, Ed25519 signatures, X25519 key agreement, HKDF and
 * AES-256-GCM. The two key classes set up their OpenSSL key and its public half once, in the
 * constructor; the free functions that take a raw seed or secret build such an object for a single
 * call, so repeated work is cheaper through a kept one. Failures leave by two routes: hashing,
 * randomness, signing and key derivation end the process through fatal, while verifying, sealing
 * and opening report false or nullopt to the caller.
 */
#include "tenvora_remote/crypto.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace tenvora_remote::crypto {
namespace {

// These deleters let unique_ptr release the OpenSSL objects on the early failure returns as well
// as on success.
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct KdfFree {
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Aborting means no caller can go on with a zeroed or half-filled digest, key or signature. No
// destructors run on this path.
[[noreturn]] void fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::abort();
}

// Both key types used here take a raw 32-byte secret, so the OpenSSL type id is the one difference
// between them.
Pkey private_key(int type, const Secret<32>& secret) {
  Pkey key(EVP_PKEY_new_raw_private_key(type, nullptr, secret.data(), 32));
  if (!key) fatal("private key operation failed");
  return key;
}

Key32 raw_public(const Pkey& key) {
  Key32 out{};
  std::size_t len = out.size();
  // len goes in as the room in out and comes back as the bytes written, so a key of another size
  // is caught too.
  if (EVP_PKEY_get_raw_public_key(key.get(), out.data(), &len) != 1 || len != out.size()) {
    fatal("public key operation failed");
  }
  return out;
}

}  // namespace

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1) {
    fatal("digest operation failed");
  }
  return out;
}

std::array<std::uint8_t, 32> sha256(std::string_view text) {
  return sha256(as_bytes(text));
}

void random_fill(std::span<std::uint8_t> out) {
  // An empty span may carry a null pointer, so it returns before OpenSSL sees it. The length is
  // passed on as an int.
  if (out.empty()) return;
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    fatal("secure random source failed");
  }
}

void PkeyFree::operator()(EVP_PKEY* key) const {
  EVP_PKEY_free(key);
}

// Members are initialised in declaration order, so key_ has to be declared before public_key_,
// which is read from it.
Ed25519Key::Ed25519Key(const Secret<32>& seed)
    : key_(private_key(EVP_PKEY_ED25519, seed)), public_key_(raw_public(key_)) {}

Signature Ed25519Key::sign(std::span<const std::uint8_t> message) const {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  Signature sig{};
  std::size_t len = sig.size();
  // The digest argument is null because Ed25519 does its own hashing; the whole message therefore
  // goes in with one call rather than in pieces.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1 ||
      len != sig.size()) {
    fatal("signature operation failed");
  }
  return sig;
}

X25519Key::X25519Key(const Secret<32>& secret)
    : key_(private_key(EVP_PKEY_X25519, secret)), public_key_(raw_public(key_)) {}

std::optional<Secret<32>> X25519Key::shared(const Key32& peer_public) const {
  Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), 32));
  // X25519 takes any 32 bytes as a public key, so null here points to OpenSSL itself and not to
  // what the peer sent.
  if (!peer) fatal("key agreement failed");
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
    fatal("key agreement failed");
  }
  // OpenSSL refuses to derive exactly when the result would be all zeros (RFC 7748, section
  // 6.1): a low-order peer key that would fix the link key whatever the own secret.
  Secret<32> shared;
  std::size_t len = 32;
  // Unlike the set-up steps above, this one can fail through the peer's key, so the caller gets
  // nullopt and the process lives on.
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != 32) return std::nullopt;
  return shared;
}

Key32 ed25519_public(const Secret<32>& seed) {
  return Ed25519Key(seed).public_key();
}

Signature ed25519_sign(const Secret<32>& seed, std::span<const std::uint8_t> message) {
  return Ed25519Key(seed).sign(message);
}

// False stands for an unusable key, a failed set-up and a wrong signature alike.
bool ed25519_verify(const Key32& public_key, std::span<const std::uint8_t> message,
                    const Signature& signature) {
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), 32));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  // The comparison with 1 matters: OpenSSL may report an error as a negative number, which a plain
  // truth test would take for a good signature.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

Key32 x25519_public(const Secret<32>& secret) {
  return X25519Key(secret).public_key();
}

std::optional<Secret<32>> x25519_shared(const Secret<32>& secret, const Key32& peer_public) {
  return X25519Key(secret).shared(peer_public);
}

// HKDF with SHA-256 yields at most 255 * 32 = 8160 bytes; a longer request fails in the derive
// call and so aborts. The result is an ordinary vector, so wiping it is left to the caller, as
// hkdf_sha256 does.
std::vector<std::uint8_t> hkdf_sha256_bytes(std::span<const std::uint8_t> ikm,
                                            std::span<const std::uint8_t> salt,
                                            std::span<const std::uint8_t> info,
                                            std::size_t length) {
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) fatal("key derivation failed");
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) fatal("key derivation failed");
  // OpenSSL's parameter takes a non-const char pointer, hence an array and not a literal.
  char digest[] = "SHA256";
  static const std::uint8_t kEmpty = 0;
  // Gives an empty salt or info a real address with length zero instead of a possibly null
  // pointer. The cast only satisfies the parameter type; the derivation reads these inputs.
  auto ptr = [](std::span<const std::uint8_t> s) {
    return const_cast<std::uint8_t*>(s.empty() ? &kEmpty : s.data());
  };
  // The entries borrow their pointers, so digest and the three spans must stay alive until the
  // derive call returns. The end marker is how OpenSSL finds the array's length.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ptr(ikm), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, ptr(salt), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, ptr(info), info.size()),
      OSSL_PARAM_construct_end()};
  std::vector<std::uint8_t> out(length);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    fatal("key derivation failed");
  }
  return out;
}

Secret<32> hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                       std::span<const std::uint8_t> info) {
  auto bytes = hkdf_sha256_bytes(ikm, salt, info, 32);
  Secret<32> key;
  std::copy(bytes.begin(), bytes.end(), key.bytes().begin());
  // The vector would otherwise leave a copy of the key in freed memory.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return key;
}

// Returns the ciphertext followed by the 16-byte tag: 20 bytes of plaintext give 36, and none
// gives the tag alone. The nonce is not part of the output, and GCM requires a different one for
// each message under the same key.
std::optional<std::vector<std::uint8_t>> aes256gcm_seal(const Secret<32>& key,
                                                        std::span<const std::uint8_t, 12> nonce,
                                                        std::span<const std::uint8_t> aad,
                                                        std::span<const std::uint8_t> plaintext) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  std::vector<std::uint8_t> out(plaintext.size() + 16);
  int len = 0;
  // The cipher is chosen first without key or nonce, so that the nonce length is set before the
  // nonce is read.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    return std::nullopt;
  }
  // A null output pointer marks these bytes as authenticated but not encrypted; they must go in
  // before any plaintext.
  if (!aad.empty() &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    return std::nullopt;
  }
  int written = 0;
  if (!plaintext.empty()) {
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(),
                          static_cast<int>(plaintext.size())) != 1) {
      return std::nullopt;
    }
    written = len;
  }
  // This adds no bytes in GCM but completes the tag, so it must come before the tag is fetched.
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &len) != 1) return std::nullopt;
  written += len;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + written) != 1) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> aes256gcm_open(const Secret<32>& key,
                                                        std::span<const std::uint8_t, 12> nonce,
                                                        std::span<const std::uint8_t> aad,
                                                        std::span<const std::uint8_t> sealed) {
  // Exactly 16 bytes is valid, a tag over an empty plaintext; anything shorter would wrap the
  // subtraction below.
  if (sealed.size() < 16) return std::nullopt;
  std::size_t body = sealed.size() - 16;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  std::vector<std::uint8_t> out(body);
  int len = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    return std::nullopt;
  }
  if (!aad.empty() &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    return std::nullopt;
  }
  int written = 0;
  if (body > 0) {
    // What lands in out is not authenticated yet and must not leave the function until the final
    // call has checked the tag.
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), static_cast<int>(body)) !=
        1) {
      return std::nullopt;
    }
    written = len;
  }
  std::uint8_t tag[16];
  std::copy(sealed.end() - 16, sealed.end(), tag);
  // The expected tag must be set before the final call, which compares it. A wrong key, nonce, aad
  // or ciphertext shows up here.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &len) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    return std::nullopt;
  }
  return out;
}

}  // namespace tenvora_remote::crypto
