#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "tenvora/result.hpp"
#include "tenvora_remote/state/persisted_state.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"
#include "tenvora_remote_transport/tasks/task_change.hpp"

// The phone's answers to prompts as the task records take them: each used at most once.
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
// job lives fails with kind Refused. `cleared_expiry`, when given, receives the expiry of the
// prompt the answer took off the record.
tenvora::Result<AnswerUse> consume_answer(std::vector<tenvora_remote::PersistedRemoteTask>& tasks,
                                          const std::string& route_id,
                                          const std::string& session_id, const std::string& task_id,
                                          const PromptAnswer& answer, bool job_lives,
                                          std::uint64_t now_ms,
                                          std::optional<std::uint64_t>* cleared_expiry = nullptr);

// An answer consumed for a job that never took it: its key is forgotten and the prompt it
// answered (with `expires_at_ms`) is pending again, so the phone's retry can deliver it. Nothing
// changes when the record has ended or another prompt of the kind is pending.
void release_answer(std::vector<tenvora_remote::PersistedRemoteTask>& tasks,
                    const std::string& route_id, const std::string& session_id,
                    const std::string& task_id, const PromptAnswer& answer,
                    std::optional<std::uint64_t> expires_at_ms);

// consume_answer on the core's record of `key`, saved before the job hears of it, so the answer
// is used once even across a restart.
boost::asio::awaitable<tenvora::Result<AnswerUse>> save_consumed_answer(
    tenvora_remote::RemoteCore& core, const TaskKey& key, const PromptAnswer& answer,
    bool job_lives, std::uint64_t now_ms, std::optional<std::uint64_t>* cleared_expiry);

// An answer the job did not act on, handed back: the claim is settled under the state lock, so a
// job that acts meanwhile either keeps the answer or clears the released prompt after. True when
// it was released (the job had not acted on it), and then saved.
boost::asio::awaitable<tenvora::Result<bool>> save_released_answer(
    tenvora_remote::RemoteCore& core, const TaskKey& key, const PromptAnswer& answer,
    std::optional<std::uint64_t> expires_at_ms, CommandClaim claim);

}  // namespace tenvora_remote_transport
