#pragma once

#include <boost/json/object.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"

// The messages of the agent server's session socket, as the bridge reads and writes them.
namespace tenvora_remote_transport {

inline constexpr std::size_t kSidecarMessageLimit = 16 * 1024 * 1024;

// One message from the agent server: its type, and its "data" when that is an object.
struct SidecarMessage {
  std::string type;
  std::optional<boost::json::object> data;
};

// "local sidecar event too large" or "invalid local sidecar event" for what cannot be read.
tenvora::Result<SidecarMessage> read_sidecar_message(std::string_view text);

// Whether the first message of a session says it is ready: "invalid local sidecar ready event"
// when it is not JSON, "local sidecar did not become ready" when it is another message.
tenvora::Result<void> check_ready_message(std::string_view text);

// Compact JSON of a value the server sent, as the events carry it.
std::string compact_json(const boost::json::value& value);

// What the desktop writes, compact with sorted keys.
std::string user_message_wire(std::string_view content);
std::string interrupt_wire();
std::string approval_wire(bool once);
std::string directory_response_wire(bool granted, std::string_view path, bool writable);
std::string question_response_wire(std::string_view answer);
std::string plan_response_wire(bool approved, std::string_view feedback);

}  // namespace tenvora_remote_transport
