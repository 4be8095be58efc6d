/*
 * Finds stored tasks that were interrupted and have no live job, and queues a restart report for
 * those still open. interrupted_task_keys collects the keys, look_again adds new ones without
 * duplicates, and recover_interrupted_tasks works the list off from the front. A key is removed
 * only once it is dealt with, so after an error the same list can be passed in again.
 */
#include "tenvora_remote_transport/link/recovery.hpp"

#include <algorithm>

#include "tenvora_remote/clock.hpp"
#include "tenvora_remote/protocol/keys.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/core_calls.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/tasks/task_ends.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"

namespace tenvora_remote_transport {

std::vector<InterruptedKey> interrupted_task_keys(tenvora_remote::RemoteCore& core,
                                                  const std::string& route_id,
                                                  const LiveJobs& live_jobs) {
  auto state = core.lock_state();
  // A failed lock gives an empty list, which the caller cannot tell from having no interrupted
  // tasks.
  if (!state) return {};
  auto keys = interrupted_keys_of((*state)->persisted, route_id);
  return live_jobs.without_live(route_id, std::move(keys));
}

void look_again(tenvora_remote::RemoteCore& core, const std::string& route_id,
                const LiveJobs& live_jobs, std::vector<InterruptedKey>& keys) {
  for (auto& key : interrupted_task_keys(core, route_id, live_jobs)) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
}

namespace {

// Reports a failed read through lock_broken, since a plain false would look like a finished task
// and its key would be dropped.
bool still_open(tenvora_remote::RemoteCore& core, const std::string& route_id,
                const InterruptedKey& key, bool& lock_broken) {
  auto record = stored_task(core, route_id, key.remote_session_id, key.task_id);
  if (!record) {
    lock_broken = true;
    return false;
  }
  return *record && !(*record)->completed;
}

}  // namespace

boost::asio::awaitable<tenvora::Result<void>> recover_interrupted_tasks(
    tenvora_remote::RemoteCore& core, const std::string& route_id, const LiveJobs& live_jobs,
    std::vector<InterruptedKey>& keys) {
  const std::string desktop = tenvora_remote::protocol::key_id(core.identity().identity_public());
  while (!keys.empty()) {
    // A copy, because keys may grow and move its elements while the awaits below are suspended.
    const InterruptedKey key = keys.front();
    // Asked again here, as a job may have become live since the keys were collected.
    if (live_jobs.alive(route_id, key.remote_session_id, key.task_id)) {
      keys.erase(keys.begin());
      continue;
    }
    bool lock_broken = false;
    const bool open = still_open(core, route_id, key, lock_broken);
    if (lock_broken) co_return tenvora::fail(tenvora_remote::kStateLockUnavailable);
    if (open) {
      // The report is saved before the end is recorded, so a failure between the two leads to a
      // second report and not to a missing one. Nothing here wakes the route.
      const auto report = restart_report(desktop, route_id, key, tenvora_remote::now_millis());
      auto persisting = persist_outgoing(core, route_id, report);
      auto persisted = co_await std::move(persisting);
      if (!persisted) co_return persisted;
      auto ending =
          save_end_prompt_answered(core, TaskKey{route_id, key.remote_session_id, key.task_id});
      auto ended = co_await std::move(ending);
      if (!ended) co_return ended;
    }
    keys.erase(keys.begin());
  }
  co_return tenvora::Result<void>();
}

}  // namespace tenvora_remote_transport
