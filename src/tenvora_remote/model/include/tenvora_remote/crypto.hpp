#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <memory>

#include <openssl/crypto.h>
#include <openssl/types.h>

namespace tenvora_remote::crypto {

// Fixed-size secret that is wiped when it goes away; moves leave a wiped source behind.
template <std::size_t N>
class Secret {
 public:
  Secret() = default;
  explicit Secret(const std::array<std::uint8_t, N>& bytes) : bytes_(bytes) {}
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  Secret& operator=(Secret&& other) noexcept {
    bytes_ = other.bytes_;
    other.wipe();
    return *this;
  }
  ~Secret() { wipe(); }

  std::array<std::uint8_t, N>& bytes() { return bytes_; }
  const std::array<std::uint8_t, N>& bytes() const { return bytes_; }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  void wipe() { OPENSSL_cleanse(bytes_.data(), N); }
  std::array<std::uint8_t, N> bytes_{};
};

using Key32 = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);
std::array<std::uint8_t, 32> sha256(std::string_view text);

// Fills from the operating system's secure source; a failing source ends the process.
void random_fill(std::span<std::uint8_t> out);

struct PkeyFree {
  void operator()(EVP_PKEY* key) const;
};

// A loaded Ed25519 private key. Loading derives the public key, so a caller that needs both
// the public key and signatures loads the seed once.
class Ed25519Key {
 public:
  explicit Ed25519Key(const Secret<32>& seed);
  const Key32& public_key() const { return public_key_; }
  Signature sign(std::span<const std::uint8_t> message) const;

 private:
  std::unique_ptr<EVP_PKEY, PkeyFree> key_;
  Key32 public_key_{};
};

// A loaded X25519 secret, for the public key and any number of agreements.
class X25519Key {
 public:
  explicit X25519Key(const Secret<32>& secret);
  const Key32& public_key() const { return public_key_; }
  // The shared secret, or nothing when it would be all zeros (a low-order peer key).
  std::optional<Secret<32>> shared(const Key32& peer_public) const;

 private:
  std::unique_ptr<EVP_PKEY, PkeyFree> key_;
  Key32 public_key_{};
};

Key32 ed25519_public(const Secret<32>& seed);
Signature ed25519_sign(const Secret<32>& seed, std::span<const std::uint8_t> message);
// Standard (non-strict) verification as OpenSSL does it.
bool ed25519_verify(const Key32& public_key, std::span<const std::uint8_t> message,
                    const Signature& signature);
// True when the 32 bytes decode to a point of the curve (RFC 8032, section 5.1.3).
bool ed25519_point_valid(const Key32& public_key);

Key32 x25519_public(const Secret<32>& secret);
// Nothing for a low-order peer key, whose shared secret is all zeros whatever the own secret.
std::optional<Secret<32>> x25519_shared(const Secret<32>& secret, const Key32& peer_public);

Secret<32> hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                       std::span<const std::uint8_t> info);
// Variable-length HKDF output, for the standard vectors and the artifact derivations.
std::vector<std::uint8_t> hkdf_sha256_bytes(std::span<const std::uint8_t> ikm,
                                            std::span<const std::uint8_t> salt,
                                            std::span<const std::uint8_t> info, std::size_t length);

// Ciphertext with the 16-byte tag appended; nothing on a cipher failure or a wrong tag.
std::optional<std::vector<std::uint8_t>> aes256gcm_seal(const Secret<32>& key,
                                                        std::span<const std::uint8_t, 12> nonce,
                                                        std::span<const std::uint8_t> aad,
                                                        std::span<const std::uint8_t> plaintext);
std::optional<std::vector<std::uint8_t>> aes256gcm_open(const Secret<32>& key,
                                                        std::span<const std::uint8_t, 12> nonce,
                                                        std::span<const std::uint8_t> aad,
                                                        std::span<const std::uint8_t> sealed);

// Text as bytes, for the joined texts that are signed, hashed or authenticated.
inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace tenvora_remote::crypto
