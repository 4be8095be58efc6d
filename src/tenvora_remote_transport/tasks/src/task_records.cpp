/*
 * Finds task records by their three-part key and keeps the bounded list of prompts already
 * consumed. find_task gives a pointer into the caller's list, while stored_task takes the state
 * lock and returns a copy that can be used after the lock is gone.
 */
#include "tenvora_remote_transport/tasks/task_records.hpp"

#include <algorithm>

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/sidecar/digest_id.hpp"
#include "tenvora_remote_transport/sidecar/labels.hpp"

namespace tenvora_remote_transport {

using tenvora_remote::PersistedRemoteTask;

// The kind is part of the digest, so an approval and a question with the same prompt id have
// different keys.
std::string response_consumption_key(std::string_view remote_session_id, std::string_view task_id,
                                     std::string_view kind, std::string_view prompt_id) {
  return "consumed_" +
         digest_id({CONSUMED_RESPONSE_LABEL, remote_session_id, task_id, kind, prompt_id});
}

// Keeps keys in order of first insertion. A repeated key keeps its old place, and beyond
// kConsumedKeysKept the oldest is dropped; a single erase is enough because each call adds at most
// one.
void remember_consumed(std::vector<std::string>& keys, std::string key) {
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
  keys.push_back(std::move(key));
  if (keys.size() > kConsumedKeysKept) keys.erase(keys.begin());
}

// The pointer refers to an element of the vector, so it must not be used after the vector grows or
// loses elements.
const PersistedRemoteTask* find_task(const std::vector<PersistedRemoteTask>& tasks,
                                     std::string_view route_id, std::string_view remote_session_id,
                                     std::string_view task_id) {
  auto it = std::find_if(tasks.begin(), tasks.end(), [&](const PersistedRemoteTask& t) {
    return t.route_id == route_id && t.remote_session_id == remote_session_id &&
           t.task_id == task_id;
  });
  return it == tasks.end() ? nullptr : &*it;
}

PersistedRemoteTask* find_task(std::vector<PersistedRemoteTask>& tasks, std::string_view route_id,
                               std::string_view remote_session_id, std::string_view task_id) {
  // The const reference selects the const overload; passing tasks itself would make this function
  // call itself forever.
  const auto& held = tasks;
  return const_cast<PersistedRemoteTask*>(find_task(held, route_id, remote_session_id, task_id));
}

tenvora::Result<std::optional<PersistedRemoteTask>> stored_task(tenvora_remote::RemoteCore& core,
                                                                std::string_view route_id,
                                                                std::string_view remote_session_id,
                                                                std::string_view task_id) {
  auto state = core.lock_state();
  if (!state) return tenvora::fail(tenvora_remote::kStateLockUnavailable);
  const auto* record = find_task((*state)->persisted.tasks, route_id, remote_session_id, task_id);
  if (record == nullptr) return std::optional<PersistedRemoteTask>();
  // Copied while state is still in scope, so the caller never holds a pointer into the shared
  // state. A missing record is an empty success, unlike a failed lock.
  return std::optional<PersistedRemoteTask>(*record);
}

}  // namespace tenvora_remote_transport
