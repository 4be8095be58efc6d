/*
 * Records a newly asked approval on one stored task, working directly on the given list. Finding
 * the task is left to change_task, and open_prompt refuses when the task already has a prompt
 * pending.
 */
#include "tenvora_remote_transport/tasks/pending_approval.hpp"

#include "tenvora_remote_transport/tasks/pending_prompts.hpp"
#include "tenvora_remote_transport/tasks/task_change.hpp"

namespace tenvora_remote_transport {

tenvora::Result<void> store_pending_approval(
    std::vector<tenvora_remote::PersistedRemoteTask>& tasks, const std::string& route_id,
    const std::string& remote_session_id, const std::string& task_id,
    const std::string& approval_id, std::uint64_t expires_at) {
  // Capturing by reference is enough because the change is used only before this function returns.
  RecordChange<void> change = [&](tenvora_remote::PersistedRemoteTask& record) {
    return open_prompt(record, "approval", approval_id, expires_at);
  };
  return change_task(tasks, TaskKey{route_id, remote_session_id, task_id}, change);
}

}  // namespace tenvora_remote_transport
