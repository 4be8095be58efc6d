/*
 * Works out which tasks of a route were still open in the persisted state and builds a failure
 * event for each one to report a desktop restart. interrupted_keys_of supplies the keys and
 * restart_report turns one key into an event. The event id depends only on the task's identity,
 * not on the time.
 */
#include "tenvora_remote_transport/tasks/restart_report.hpp"

#include <algorithm>

#include "tenvora_remote_transport/sidecar/digest_id.hpp"
#include "tenvora_remote_transport/sidecar/labels.hpp"
#include "tenvora_remote_transport/tasks/phone_failures.hpp"

namespace tenvora_remote_transport {

using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteState;
using namespace tenvora_remote::protocol;

std::vector<InterruptedKey> interrupted_keys_of(const PersistedRemoteState& state,
                                                std::string_view route_id) {
  auto device = std::find_if(state.devices.begin(), state.devices.end(),
                             [&](const PersistedDevice& d) { return d.route_id == route_id; });
  // An unknown route, or a device without a stored exchange key, yields no keys even if it has
  // open tasks.
  if (device == state.devices.end() || !device->peer_exchange_public_key) return {};
  std::vector<InterruptedKey> keys;
  for (const auto& task : state.tasks) {
    if (task.route_id == route_id && !task.completed) {
      keys.push_back({task.task_id, task.remote_session_id});
    }
  }
  return keys;
}

// No clock or counter goes into the digest, so reporting the same task again, even after another
// restart, repeats the same id.
std::string stable_event_id(std::string_view route_id, std::string_view remote_session_id,
                            std::string_view task_id) {
  return digest_id({STABLE_EVENT_LABEL, RESTART_EVENT_KIND, route_id, remote_session_id, task_id});
}

RemoteEvent restart_report(std::string_view desktop_key_id, std::string_view route_id,
                           const InterruptedKey& key, std::uint64_t now_ms) {
  return RemoteEvent{stable_event_id(route_id, key.remote_session_id, key.task_id),
                     std::string(desktop_key_id), key.remote_session_id, now_ms,
                     task_failed(key.task_id, phone_failure::kDesktopRestarted)};
}

}  // namespace tenvora_remote_transport
