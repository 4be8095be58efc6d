#include "tenvora_remote_transport/tasks/pending_approval.hpp"

#include "tenvora_remote_transport/tasks/task_records.hpp"

namespace tenvora_remote_transport {

tenvora::Result<void> store_pending_approval(
    std::vector<tenvora_remote::PersistedRemoteTask>& tasks, const std::string& route_id,
    const std::string& remote_session_id, const std::string& task_id,
    const std::string& approval_id, std::uint64_t expires_at) {
  auto* record = find_task(tasks, route_id, remote_session_id, task_id);
  // A completed record with a prompt would not load again.
  if (record == nullptr || record->completed) return tenvora::fail("Remote task is unavailable");
  if (record->pending_approval_id || record->pending_interaction_id)
    return tenvora::fail("Remote task already has a pending interaction");
  record->pending_approval_id = approval_id;
  record->pending_approval_expires_at_ms = expires_at;
  return {};
}

}  // namespace tenvora_remote_transport
