/*
 * Forwards a caller-chosen nonce prefix to the internal in-memory sealing function, giving tests
 * repeatable output without widening the interface of the normal encryption call.
 */
#include "tenvora_remote_artifact/testing/fixed_nonce.hpp"

#include "../src/sealing.hpp"

namespace tenvora_remote::artifact::test_only {

tenvora::Result<EncryptedArtifact> encrypt_artifact_with_nonce_prefix(
    const IdentityMaterial& identity, const PersistedDevice& device, const ArtifactContext& context,
    std::span<const std::uint8_t> plaintext, const NoncePrefix& prefix) {
  return detail::seal_bytes(identity, device, context, plaintext, prefix);
}

}  // namespace tenvora_remote::artifact::test_only
