#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tenvora_remote/crypto.hpp"

namespace tenvora_remote {

// Ed25519 signing key of the desktop identity, loaded once for its public key and its
// signatures; the library wipes its copy of the key when it goes away.
class SigningKey {
 public:
  explicit SigningKey(const std::array<std::uint8_t, 32>& seed);

  crypto::Signature sign(std::span<const std::uint8_t> message) const { return key_.sign(message); }
  const crypto::Key32& public_key() const { return key_.public_key(); }

 private:
  crypto::Ed25519Key key_;
};

// The desktop's long-lived identity; one instance, never copied, wiped when dropped.
struct IdentityMaterial {
  std::array<std::uint8_t, 32> identity_seed{};
  std::array<std::uint8_t, 32> exchange_secret{};

  IdentityMaterial() = default;
  IdentityMaterial(const std::array<std::uint8_t, 32>& seed,
                   const std::array<std::uint8_t, 32>& exchange)
      : identity_seed(seed), exchange_secret(exchange) {}
  IdentityMaterial(const IdentityMaterial&) = delete;
  IdentityMaterial& operator=(const IdentityMaterial&) = delete;
  IdentityMaterial(IdentityMaterial&& other) noexcept;
  IdentityMaterial& operator=(IdentityMaterial&& other) noexcept;
  ~IdentityMaterial();

  // 32 random bytes for the seed, then 32 for the exchange secret.
  static IdentityMaterial generate();

  SigningKey signing_key() const;
  crypto::Key32 identity_public() const;
  crypto::Key32 exchange_public() const;
};

}  // namespace tenvora_remote
