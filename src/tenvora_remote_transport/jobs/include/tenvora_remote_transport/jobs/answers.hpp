#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/state/persisted_state.hpp"
#include "tenvora_remote_transport/link/local_tasks.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"

// The phone's answers to prompts, brought to the job that waits for them, each used at most once.
namespace tenvora_remote_transport {

// Which prompt an answer names: kind "approval", or the interaction's kind, and its id.
struct PromptAnswer {
  std::string kind;
  std::string id;
  bool is_approval() const { return kind == "approval"; }
};

// What consuming an answer on its record decided.
enum class AnswerUse { Drop, Deliver, DeliverExpired };

// On the record of (route, session, task): an answer to the pending prompt is consumed (its key
// remembered, the prompt cleared) and delivered when the job lives, marked when the prompt had
// expired; a repeated, stale or late answer is dropped. An answer to another prompt while the
// job lives fails with kind Refused.
tenvora::Result<AnswerUse> consume_answer(std::vector<tenvora_remote::PersistedRemoteTask>& tasks,
                                          const std::string& route_id,
                                          const std::string& session_id, const std::string& task_id,
                                          const PromptAnswer& answer, bool job_lives,
                                          std::uint64_t now_ms);

// Hands an answer to a job and waits for its reply, both within `limit`. When the limit passes
// before the job took the answer, the answer is withdrawn and never acted on; one the job took
// stands.
boost::asio::awaitable<tenvora::Result<void>> deliver_approval(fw::Clock& clock,
                                                               std::chrono::milliseconds limit,
                                                               const LocalTaskHandle& handle,
                                                               std::string approval_id,
                                                               std::string decision);
boost::asio::awaitable<tenvora::Result<void>> deliver_interaction(
    fw::Clock& clock, std::chrono::milliseconds limit, const LocalTaskHandle& handle,
    std::string request_id, LocalInteractionResponse response);

// "approval.approved" (decision "once") and "approval.rejected" (decision "deny").
boost::asio::awaitable<tenvora::Result<void>> resolve_approval(
    RouteContext& context, const std::string& session_id, const std::string& task_id,
    const std::string& approval_id, const std::string& scope, const std::string& decision);

// "directory.responded", "question.responded" and "plan.responded"; kind names the prompt.
boost::asio::awaitable<tenvora::Result<void>> resolve_interaction(
    RouteContext& context, LocalInteractionResponse response, const std::string& session_id,
    const std::string& task_id, const std::string& request_id, const std::string& kind);

}  // namespace tenvora_remote_transport
