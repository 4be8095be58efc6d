#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tenvora_remote/protocol/remote_event.hpp"
#include "tenvora_remote/state/persisted_state.hpp"

namespace tenvora_remote_transport {

// A task of the route that was still open when its worker started.
struct InterruptedKey {
  std::string task_id;
  std::string remote_session_id;
  bool operator==(const InterruptedKey&) const = default;
};

// Open tasks of the route in task-list order; none while the phone's exchange key is unknown,
// since nothing could be sealed for it.
std::vector<InterruptedKey> interrupted_keys_of(const tenvora_remote::PersistedRemoteState& state,
                                                std::string_view route_id);

// The same for one route and task at every restart, so a report queued twice is one event.
std::string stable_event_id(std::string_view route_id, std::string_view remote_session_id,
                            std::string_view task_id);

// "task.failed" "desktop_restarted" for an interrupted task.
tenvora_remote::protocol::RemoteEvent restart_report(std::string_view desktop_key_id,
                                                     std::string_view route_id,
                                                     const InterruptedKey& key,
                                                     std::uint64_t now_ms);

}  // namespace tenvora_remote_transport
