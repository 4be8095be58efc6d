/*
 * Marks task records as completed and clears whatever prompt they were waiting on. The two
 * variants differ in whether the prompt's id is first remembered as consumed. Each has a function
 * that edits a record in place and a coroutine that saves that edit through the core.
 */
#include "tenvora_remote_transport/tasks/task_ends.hpp"

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"

namespace tenvora_remote_transport {

using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;

// The consumption keys are built from the pending ids, so they must be remembered before the final
// call clears those fields.
void end_record_prompt_answered(PersistedRemoteTask& record) {
  if (record.pending_approval_id) {
    remember_consumed(record.consumed_approval_ids,
                      response_consumption_key(record.remote_session_id, record.task_id, "approval",
                                               *record.pending_approval_id));
  }
  if (record.pending_interaction_id) {
    // A record with an interaction id but no kind still gets a key, under the name "interaction".
    const std::string kind = record.pending_interaction_kind.value_or("interaction");
    remember_consumed(record.consumed_interaction_ids,
                      response_consumption_key(record.remote_session_id, record.task_id, kind,
                                               *record.pending_interaction_id));
  }
  end_record_prompt_dropped(record);
}

// Completion and clearing belong together: check_task_record refuses a completed record that still
// has a pending prompt. The consumed lists are left as they are.
void end_record_prompt_dropped(PersistedRemoteTask& record) {
  record.completed = true;
  record.pending_approval_id.reset();
  record.pending_approval_expires_at_ms.reset();
  record.pending_interaction_id.reset();
  record.pending_interaction_kind.reset();
  record.pending_interaction_expires_at_ms.reset();
}

boost::asio::awaitable<tenvora::Result<void>> save_end_prompt_answered(
    tenvora_remote::RemoteCore& core, TaskKey key) {
  std::string route_id = key.route_id;
  tenvora_remote::DeviceChange<void> end =
      [key = std::move(key)](PersistedDevice&,
                             std::vector<PersistedRemoteTask>& tasks) -> tenvora::Result<void> {
    // A record that no longer exists counts as already ended, so this succeeds without a change.
    // save_end_prompt_dropped makes no such test of its own.
    if (find_task(tasks, key.route_id, key.session_id, key.task_id) == nullptr) return {};
    return change_task<void>(tasks, key, [](PersistedRemoteTask& record) {
      end_record_prompt_answered(record);
      return tenvora::Result<void>();
    });
  };
  auto updating = core.update_device(std::move(route_id), std::move(end));
  auto ended = co_await std::move(updating);
  co_return ended;
}

// Goes through save_task_change, which supplies the device update that save_end_prompt_answered
// has to write out to fit in its test for a missing record.
boost::asio::awaitable<tenvora::Result<void>> save_end_prompt_dropped(
    tenvora_remote::RemoteCore& core, const std::string& route_id, const std::string& session_id,
    const std::string& task_id) {
  RecordChange<void> end = [](PersistedRemoteTask& record) {
    end_record_prompt_dropped(record);
    return tenvora::Result<void>();
  };
  auto saving = save_task_change(core, TaskKey{route_id, session_id, task_id}, std::move(end));
  auto ended = co_await std::move(saving);
  co_return ended;
}

}  // namespace tenvora_remote_transport
