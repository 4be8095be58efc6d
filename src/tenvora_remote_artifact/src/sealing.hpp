#pragma once

#include <optional>

#include "tenvora_remote_artifact/encrypted_artifact.hpp"

namespace tenvora_remote::artifact::detail {

// The writer itself. A fixed nonce prefix is for tests that need identical output; only the
// testing library passes one.
tenvora::Result<EncryptedArtifact> seal_artifact(const IdentityMaterial& identity,
                                                 const PersistedDevice& device,
                                                 const ArtifactContext& context,
                                                 PlaintextSource& plaintext,
                                                 const std::optional<NoncePrefix>& fixed_prefix,
                                                 const std::filesystem::path& folder);

// The in-memory variant with its hash checked first.
tenvora::Result<EncryptedArtifact> seal_bytes(const IdentityMaterial& identity,
                                              const PersistedDevice& device,
                                              const ArtifactContext& context,
                                              std::span<const std::uint8_t> plaintext,
                                              const std::optional<NoncePrefix>& fixed_prefix);

}  // namespace tenvora_remote::artifact::detail
