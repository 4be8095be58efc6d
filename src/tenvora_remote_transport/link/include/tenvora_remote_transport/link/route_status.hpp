#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "tenvora/result.hpp"

namespace tenvora_remote_transport {

inline constexpr std::size_t kRouteStatusBodyLimit = 4096;
// The two answers after which the route is forgotten.
inline constexpr std::string_view kCapabilityRevoked = "relay_capability_revoked";
inline constexpr std::string_view kRouteHistoryExpired = "route_history_expired";

// What the relay's answer to the route status check means, before any body is read.
enum class RouteStatusStep { ReadBody, Proceed, Revoked, Expired, Failed, Invalid };
RouteStatusStep route_status_step(unsigned status, std::optional<std::size_t> declared_length);

// A 200 body: exactly {"protocol_version":1,"status":"active"}.
tenvora::Result<void> check_route_status_body(std::string_view body);

// The attempt's error for a step that ends it, or success for Proceed.
tenvora::Result<void> route_status_result(RouteStatusStep step);

}  // namespace tenvora_remote_transport
