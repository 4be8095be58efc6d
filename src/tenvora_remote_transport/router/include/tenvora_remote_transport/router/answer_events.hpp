#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

// The phone's answers to prompts: consumed on their record, then handed to the waiting job; one
// the job did not act on is released on the record again. An answer to a continuation's prompt
// that no desktop inbox takes fails the continuation at once.
namespace tenvora_remote_transport {

// "approval.approved" (decision "once") and "approval.rejected" (decision "deny").
boost::asio::awaitable<tenvora::Result<void>> resolve_approval(
    RouteContext& context, const std::string& session_id, const std::string& task_id,
    const std::string& approval_id, const std::string& scope, const std::string& decision);

// "directory.responded", "question.responded" and "plan.responded"; kind names the prompt.
boost::asio::awaitable<tenvora::Result<void>> resolve_interaction(
    RouteContext& context, LocalInteractionResponse response, const std::string& session_id,
    const std::string& task_id, const std::string& request_id, const std::string& kind);

}  // namespace tenvora_remote_transport
