#pragma once

#include "tenvora_remote_transport/link/relay_link.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tenvora_remote_transport {

inline constexpr std::string_view kHeartbeatPing = "tenvora.ping";
inline constexpr std::string_view kHeartbeatPong = "tenvora.pong";
// The relay closes with this code when the route is gone.
inline constexpr std::uint16_t kRouteGoneCloseCode = 4003;

// What a "relay.error" does to the connection.
enum class RelayErrorEffect {
  ReleaseInFlight,  // "sequence_replay" with a frame in flight: the relay already holds it
  ForgetRoute,      // capability revoked or history expired
  EndWorker,        // sequence gap: the route is kept
  Leave,            // anything else: reconnect after the pause
};
RelayErrorEffect relay_error_effect(std::string_view code, bool frame_in_flight);

// Whether a message from the relay answers something this desktop sent (a heartbeat's pong, an
// acceptance, an error), and so shows that the relay still reads this connection. Anything else
// (the phone's frames, presence) may keep coming from a relay that stopped reading it.
bool answers_desktop(const RelayMessage& message);

// The trace word of a close: "closed:" and the code as a number, or "closed:none".
std::string close_trace(std::optional<std::uint16_t> code);

}  // namespace tenvora_remote_transport
