#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/state/persisted_state.hpp"
#include "tenvora_remote_transport/tasks/task_change.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// The end of a phone task's record, in the two ways it ends: whether the prompt it waited on
// counts as answered.
namespace tenvora_remote_transport {

// Ends a record for good; its open prompt counts as answered, so a late answer is a no-op. For a
// task that ends without its job having heard of the prompt (a restart, a job gone).
void end_record_prompt_answered(tenvora_remote::PersistedRemoteTask& record);

// Ends a record; an open prompt is dropped without counting as answered. For a task whose job
// has ended it.
void end_record_prompt_dropped(tenvora_remote::PersistedRemoteTask& record);

// end_record_prompt_answered on the stored record, saved; nothing to do without one.
boost::asio::awaitable<tenvora::Result<void>> save_end_prompt_answered(
    tenvora_remote::RemoteCore& core, TaskKey key);

// end_record_prompt_dropped on the stored record, saved; "Remote task is unavailable" without
// one.
boost::asio::awaitable<tenvora::Result<void>> save_end_prompt_dropped(
    tenvora_remote::RemoteCore& core, const std::string& route_id, const std::string& session_id,
    const std::string& task_id);

}  // namespace tenvora_remote_transport
