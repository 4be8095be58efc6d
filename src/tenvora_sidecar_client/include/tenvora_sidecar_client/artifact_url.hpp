#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"

namespace tenvora_sidecar_client::artifact {

// The artifact list (/v1/sessions/{id}/artifacts) or, with `download`, the download of one file
// (/v1/sessions/{id}/artifacts/download?path=...), on a base without a path of its own; the token
// is the caller's to check. A path without `download` is "invalid local artifact request".
tenvora::Result<std::string> local_sidecar_url(std::string_view base, std::string_view session_id,
                                               bool download, std::optional<std::string_view> path);

}  // namespace tenvora_sidecar_client::artifact
