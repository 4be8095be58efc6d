#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/state/persisted_state.hpp"

namespace tenvora_remote {
class RemoteCore;
}

namespace tenvora_remote_transport {

inline constexpr std::size_t kConsumedKeysKept = 32;

// The key under which an answered prompt is remembered: "consumed_" and 22 characters.
std::string response_consumption_key(std::string_view remote_session_id, std::string_view task_id,
                                     std::string_view kind, std::string_view prompt_id);

// Keeps the newest 32 distinct keys in the order they were consumed.
void remember_consumed(std::vector<std::string>& keys, std::string key);

// The record of (route, session, task), or null.
tenvora_remote::PersistedRemoteTask* find_task(
    std::vector<tenvora_remote::PersistedRemoteTask>& tasks, std::string_view route_id,
    std::string_view remote_session_id, std::string_view task_id);
const tenvora_remote::PersistedRemoteTask* find_task(
    const std::vector<tenvora_remote::PersistedRemoteTask>& tasks, std::string_view route_id,
    std::string_view remote_session_id, std::string_view task_id);

// A copy of that record as the core holds it now, read under the state lock and never saved;
// none without one; "Remote state lock is unavailable" when the lock is broken.
tenvora::Result<std::optional<tenvora_remote::PersistedRemoteTask>> stored_task(
    tenvora_remote::RemoteCore& core, std::string_view route_id, std::string_view remote_session_id,
    std::string_view task_id);

}  // namespace tenvora_remote_transport
