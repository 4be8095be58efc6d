#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote/state/persisted_state.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"
#include "tenvora_remote_transport/tasks/task_rules.hpp"

// The one way a task record changes: on a copy, kept only when the copy still keeps the record's
// rules.
namespace tenvora_remote_transport {

// Which record: (route, phone session, task).
struct TaskKey {
  std::string route_id;
  std::string session_id;
  std::string task_id;
};

template <typename T>
using RecordChange = std::function<tenvora::Result<T>(tenvora_remote::PersistedRemoteTask&)>;

// Applies `change` to the record of `key`: "Remote task is unavailable" without one; the
// change's error, or the broken rule, leaves the record as it was.
template <typename T>
tenvora::Result<T> change_task(std::vector<tenvora_remote::PersistedRemoteTask>& tasks,
                               const TaskKey& key, const RecordChange<T>& change) {
  auto* record = find_task(tasks, key.route_id, key.session_id, key.task_id);
  if (record == nullptr) return tenvora::fail(kTaskUnavailable);
  tenvora_remote::PersistedRemoteTask changed = *record;
  auto made = change(changed);
  if (!made) return made;
  if (auto kept = check_task_record(changed); !kept) return std::move(kept).take_error();
  *record = std::move(changed);
  return made;
}

// change_task on the core's records, saved before it counts: the change's value, its error or
// the broken rule (nothing is saved then), or the save's error.
template <typename T>
boost::asio::awaitable<tenvora::Result<T>> save_task_change(tenvora_remote::RemoteCore& core,
                                                            TaskKey key, RecordChange<T> change) {
  std::string route_id = key.route_id;
  tenvora_remote::DeviceChange<T> saved =
      [key = std::move(key), change = std::move(change)](
          tenvora_remote::PersistedDevice&,
          std::vector<tenvora_remote::PersistedRemoteTask>& tasks) -> tenvora::Result<T> {
    return change_task<T>(tasks, key, change);
  };
  auto updating = core.update_device<T>(std::move(route_id), std::move(saved));
  auto updated = co_await std::move(updating);
  co_return updated;
}

// The same for a change without a value of its own.
boost::asio::awaitable<tenvora::Result<void>> save_task_change(tenvora_remote::RemoteCore& core,
                                                               TaskKey key,
                                                               RecordChange<void> change);

}  // namespace tenvora_remote_transport
