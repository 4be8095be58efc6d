#pragma once

#include "tenvora_remote_artifact/encrypted_artifact.hpp"

namespace tenvora_remote::artifact::test_only {

// The writer with a chosen nonce prefix, so identical inputs give identical files. Only tests
// link this; a real artifact always gets a fresh random prefix.
tenvora::Result<EncryptedArtifact> encrypt_artifact_with_nonce_prefix(
    const IdentityMaterial& identity, const PersistedDevice& device, const ArtifactContext& context,
    std::span<const std::uint8_t> plaintext, const NoncePrefix& prefix);

}  // namespace tenvora_remote::artifact::test_only
