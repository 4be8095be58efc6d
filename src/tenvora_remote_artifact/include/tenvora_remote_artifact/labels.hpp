#pragma once

#include <string_view>

namespace tenvora_remote::artifact {

// Domain-separation labels of the encrypted artifact file. The phone uses the same texts, so
// they never change once an artifact has been shared.
inline constexpr std::string_view ARTIFACT_CONTEXT_LABEL = "tenvora-remote/artifact-context/v1";
inline constexpr std::string_view ARTIFACT_SALT_LABEL = "tenvora-remote/artifact-salt/v1";
inline constexpr std::string_view ARTIFACT_KEY_LABEL = "tenvora-remote/artifact-key/v1";
inline constexpr std::string_view ARTIFACT_CHUNK_LABEL = "tenvora-remote/artifact-chunk/v1";

static_assert(ARTIFACT_CONTEXT_LABEL.size() == 34);
static_assert(ARTIFACT_SALT_LABEL.size() == 31);
static_assert(ARTIFACT_KEY_LABEL.size() == 30);
static_assert(ARTIFACT_CHUNK_LABEL.size() == 32);

}  // namespace tenvora_remote::artifact
