#pragma once

#include <string>
#include <string_view>

#include <boost/url/url.hpp>

#include "tenvora/result.hpp"

namespace tenvora_sidecar_client {

inline constexpr const char* kInvalidSidecarUrl = "invalid local sidecar URL";

// The checks every agent-server URL shares: the WebSocket base ("ws"/"wss" only, no user name,
// password, query or fragment, a loopback host: 127.0.0.1, localhost, ::1) as the HTTP URL of
// the same scheme ("http"/"https"), its own path kept. "invalid local sidecar URL" otherwise.
tenvora::Result<boost::urls::url> loopback_sidecar_base(std::string_view base);

// That URL with no path, for a base that has no path of its own either.
tenvora::Result<boost::urls::url> loopback_http_base(std::string_view base);

// application/x-www-form-urlencoded: a space becomes "+", only letters, digits and "*-._" stay.
std::string form_encode(std::string_view text);

}  // namespace tenvora_sidecar_client
