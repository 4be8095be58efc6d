#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_sidecar_client/loopback_url.hpp"
#include "tenvora_sidecar_client/sidecar_config.hpp"

// Request URLs of the local agent server, from its WebSocket base.
namespace tenvora_sidecar_client {

inline constexpr const char* kSidecarAuthUnavailable =
    "local sidecar authentication is unavailable";

// The base's scheme made HTTP ("ws" → "http", "wss" → "https"), its host and port, and a path of
// exactly these segments, each one encoded path segment. The base must be a ws/wss URL on
// 127.0.0.1, localhost or ::1 without user, password, query or fragment; its own path is replaced.
// A segment "." or ".." cannot stay one segment and is refused.
tenvora::Result<std::string> local_sidecar_url(const SidecarConfig& config,
                                               std::initializer_list<std::string_view> segments);
tenvora::Result<std::string> local_sidecar_url(const SidecarConfig& config,
                                               const std::vector<std::string>& segments);

// The URL with this query, form-encoded, pairs in the order given.
std::string with_form_query(
    std::string url, std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

}  // namespace tenvora_sidecar_client
