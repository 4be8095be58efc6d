#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/state/persisted_state.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// The end of a phone task's record.
namespace tenvora_remote_transport {

// Ends a record; an open prompt is dropped without counting as answered.
void end_task_record(tenvora_remote::PersistedRemoteTask& record);

// end_task_record on the stored record, saved; "Remote task is unavailable" without one.
boost::asio::awaitable<tenvora::Result<void>> terminalize_remote_task(
    tenvora_remote::RemoteCore& core, const std::string& route_id, const std::string& session_id,
    const std::string& task_id);

}  // namespace tenvora_remote_transport
