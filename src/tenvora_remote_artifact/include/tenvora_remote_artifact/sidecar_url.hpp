#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

#include "tenvora/result.hpp"

namespace tenvora_remote::artifact {

// The agent server's WebSocket base as an HTTP URL with no path: "ws"/"wss" only, no user
// name, password, query or fragment, a loopback host (127.0.0.1, localhost, ::1), and no path
// of its own. "invalid local sidecar URL" otherwise.
tenvora::Result<boost::urls::url> loopback_http_base(std::string_view base);

// The artifact list (/v1/sessions/{id}/artifacts) or, with `download`, the download of one file
// (/v1/sessions/{id}/artifacts/download?path=...). A path without `download` is
// "invalid local artifact request".
tenvora::Result<std::string> local_sidecar_url(std::string_view base, std::string_view session_id,
                                               bool download, std::optional<std::string_view> path);

// application/x-www-form-urlencoded: a space becomes "+", only letters, digits and "*-._" stay.
std::string form_encode(std::string_view text);

}  // namespace tenvora_remote::artifact
