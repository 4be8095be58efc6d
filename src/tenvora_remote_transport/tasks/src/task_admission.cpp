/*
 * Decides whether a remote task may have a record and creates it when it is new.
 * persist_remote_task_record runs admit_task_record inside a device update. The result holds the
 * creation time of an open record, is empty for a task that has already completed, and is an error
 * when the record is refused. The number of records per route is capped by discarding old
 * completed ones.
 */
#include <algorithm>

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/sidecar/digest_id.hpp"
#include "tenvora_remote_transport/sidecar/labels.hpp"
#include "tenvora_remote_transport/tasks/task_admission.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"
#include "tenvora_remote_transport/tasks/task_rules.hpp"

namespace tenvora_remote_transport {

using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;
using Admitted = std::optional<std::uint64_t>;

// Derived from the three ids alone, so the same remote task maps to the same local session id each
// time.
std::string local_session_id(std::string_view route_id, std::string_view session_id,
                             std::string_view task_id) {
  return "remote_" + digest_id({LOCAL_SESSION_LABEL, route_id, session_id, task_id});
}

namespace {

// The oldest completed record of the route (the earliest in the list on a tie), or end.
std::vector<PersistedRemoteTask>::iterator oldest_completed(std::vector<PersistedRemoteTask>& tasks,
                                                            const std::string& route_id) {
  auto oldest = tasks.end();
  for (auto it = tasks.begin(); it != tasks.end(); ++it) {
    if (it->route_id != route_id || !it->completed) continue;
    if (oldest == tasks.end() || it->created_at_ms < oldest->created_at_ms) oldest = it;
  }
  return oldest;
}

}  // namespace

tenvora::Result<Admitted> admit_task_record(std::vector<PersistedRemoteTask>& tasks,
                                            const std::string& route_id,
                                            const std::string& session_id,
                                            const std::string& task_id,
                                            const std::string& local_session_id,
                                            std::uint64_t now_ms) {
  // A known task bypasses the cap and is not rewritten: an open one answers with its original
  // creation time, not now_ms, and keeps its stored local session id.
  if (const auto* found = find_task(tasks, route_id, session_id, task_id)) {
    if (found->completed) return Admitted();
    return Admitted(found->created_at_ms);
  }
  std::size_t of_route = 0;
  std::size_t completed = 0;
  for (const auto& t : tasks) {
    if (t.route_id != route_id) continue;
    ++of_route;
    if (t.completed) ++completed;
  }
  // Counts the records to remove so that the new one fits. One below the cap gives 0, exactly at
  // the cap gives 1, and two above it gives 3. The comparison also keeps the unsigned subtraction
  // from wrapping.
  const std::size_t excess =
      of_route >= kTaskRecordsPerRoute ? of_route - kTaskRecordsPerRoute + 1 : 0;
  // Refused before anything is removed: an open record is never dropped.
  if (excess > completed) return tenvora::fail(tenvora::ErrorKind::Busy, kTooManyTaskRecords);
  PersistedRemoteTask record;
  record.route_id = route_id;
  record.task_id = task_id;
  record.remote_session_id = session_id;
  record.local_session_id = local_session_id;
  record.created_at_ms = now_ms;
  // Checked before room is made: a refused record costs no completed one.
  if (auto kept = check_task_record(record); !kept) return std::move(kept).take_error();
  // The check that excess is at most completed guarantees a match on every pass, so end() is never
  // erased. The search is repeated because erase invalidates iterators into the vector.
  for (std::size_t i = 0; i < excess; ++i) tasks.erase(oldest_completed(tasks, route_id));
  tasks.push_back(std::move(record));
  return Admitted(now_ms);
}

// The ids are held by reference across the await and read inside the change, so the caller's
// strings must live until this coroutine finishes.
boost::asio::awaitable<tenvora::Result<Admitted>> persist_remote_task_record(
    tenvora_remote::RemoteCore& core, const std::string& route_id, const std::string& session_id,
    const std::string& task_id, const std::string& local_session_id) {
  // Read once, before the update, so the stored creation time and the returned one are the same
  // value.
  const std::uint64_t now = core.now_millis();
  tenvora_remote::DeviceChange<Admitted> admit = [&](PersistedDevice&,
                                                     std::vector<PersistedRemoteTask>& tasks) {
    return admit_task_record(tasks, route_id, session_id, task_id, local_session_id, now);
  };
  auto updating = core.update_device<Admitted>(route_id, std::move(admit));
  auto admitted = co_await std::move(updating);
  co_return admitted;
}

}  // namespace tenvora_remote_transport
