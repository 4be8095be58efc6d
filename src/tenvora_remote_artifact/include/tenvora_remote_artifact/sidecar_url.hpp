#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

#include "tenvora/result.hpp"

namespace tenvora_remote::artifact {

// The checks every agent-server URL shares: the WebSocket base ("ws"/"wss" only, no user name,
// password, query or fragment, a loopback host: 127.0.0.1, localhost, ::1) as the HTTP URL of
// the same scheme ("http"/"https"), its own path kept. "invalid local sidecar URL" otherwise.
tenvora::Result<boost::urls::url> loopback_sidecar_base(std::string_view base);

// That URL with no path, for a base that has no path of its own either.
tenvora::Result<boost::urls::url> loopback_http_base(std::string_view base);

// The artifact list (/v1/sessions/{id}/artifacts) or, with `download`, the download of one file
// (/v1/sessions/{id}/artifacts/download?path=...). A path without `download` is
// "invalid local artifact request".
tenvora::Result<std::string> local_sidecar_url(std::string_view base, std::string_view session_id,
                                               bool download, std::optional<std::string_view> path);

// application/x-www-form-urlencoded: a space becomes "+", only letters, digits and "*-._" stay.
std::string form_encode(std::string_view text);

}  // namespace tenvora_remote::artifact
