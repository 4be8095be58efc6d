#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/state/persisted_state.hpp"

namespace tenvora_remote_transport {

// Puts an approval prompt on its task record. An ended record takes no prompt ("Remote task is
// unavailable"), nor one that already has a prompt pending.
tenvora::Result<void> store_pending_approval(
    std::vector<tenvora_remote::PersistedRemoteTask>& tasks, const std::string& route_id,
    const std::string& remote_session_id, const std::string& task_id,
    const std::string& approval_id, std::uint64_t expires_at);

}  // namespace tenvora_remote_transport
