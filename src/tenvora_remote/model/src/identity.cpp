/*
 * Keeps an identity's two 32-byte secrets in plain arrays and wipes them on destruction and in the
 * source of a move. The signing key and both public keys are computed from them on each call.
 */
#include "tenvora_remote/identity.hpp"

#include <openssl/crypto.h>

namespace tenvora_remote {

SigningKey::SigningKey(const std::array<std::uint8_t, 32>& seed) : key_(crypto::Secret<32>(seed)) {}

IdentityMaterial::IdentityMaterial(IdentityMaterial&& other) noexcept
    : identity_seed(other.identity_seed), exchange_secret(other.exchange_secret) {
  // Moving an array copies it, so without the wipe the source would hold the secrets until it is
  // destroyed.
  OPENSSL_cleanse(other.identity_seed.data(), 32);
  OPENSSL_cleanse(other.exchange_secret.data(), 32);
}

IdentityMaterial& IdentityMaterial::operator=(IdentityMaterial&& other) noexcept {
  // Moving an object onto itself would otherwise erase its own secrets.
  if (this != &other) {
    identity_seed = other.identity_seed;
    exchange_secret = other.exchange_secret;
    OPENSSL_cleanse(other.identity_seed.data(), 32);
    OPENSSL_cleanse(other.exchange_secret.data(), 32);
  }
  return *this;
}

IdentityMaterial::~IdentityMaterial() {
  OPENSSL_cleanse(identity_seed.data(), 32);
  OPENSSL_cleanse(exchange_secret.data(), 32);
}

IdentityMaterial IdentityMaterial::generate() {
  IdentityMaterial identity;
  // A failed random source aborts, so no partly filled identity is returned.
  crypto::random_fill(identity.identity_seed);
  crypto::random_fill(identity.exchange_secret);
  return identity;
}

SigningKey IdentityMaterial::signing_key() const {
  return SigningKey(identity_seed);
}

crypto::Key32 IdentityMaterial::identity_public() const {
  crypto::Secret<32> seed(identity_seed);
  return crypto::ed25519_public(seed);
}

crypto::Key32 IdentityMaterial::exchange_public() const {
  crypto::Secret<32> secret(exchange_secret);
  return crypto::x25519_public(secret);
}

}  // namespace tenvora_remote
