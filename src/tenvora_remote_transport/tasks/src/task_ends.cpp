#include "tenvora_remote_transport/tasks/task_ends.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"

namespace tenvora_remote_transport {

using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;

void end_task_record(PersistedRemoteTask& record) {
  record.completed = true;
  record.pending_approval_id.reset();
  record.pending_approval_expires_at_ms.reset();
  record.pending_interaction_id.reset();
  record.pending_interaction_kind.reset();
  record.pending_interaction_expires_at_ms.reset();
}

boost::asio::awaitable<tenvora::Result<void>> terminalize_remote_task(
    tenvora_remote::RemoteCore& core, const std::string& route_id, const std::string& session_id,
    const std::string& task_id) {
  tenvora_remote::DeviceChange<void> end =
      [&](PersistedDevice&, std::vector<PersistedRemoteTask>& tasks) -> tenvora::Result<void> {
    auto* record = find_task(tasks, route_id, session_id, task_id);
    if (record == nullptr) return tenvora::fail(kTaskUnavailable);
    end_task_record(*record);
    return {};
  };
  auto updating = core.update_device(route_id, std::move(end));
  auto ended = co_await std::move(updating);
  co_return ended;
}

}  // namespace tenvora_remote_transport
