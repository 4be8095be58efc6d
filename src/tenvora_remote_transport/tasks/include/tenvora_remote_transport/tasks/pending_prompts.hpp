#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"
#include "tenvora_remote_transport/tasks/task_rules.hpp"

// The prompt a remote task waits on, as its record keeps it: ids, storing, expiry and the safe
// refusals. (`response_consumption_key` and `remember_consumed` live in task_records.hpp.)
namespace tenvora_remote_transport {

inline constexpr std::string_view kExpiredFeedback = "The response expired.";

// The kinds of prompt that are not approvals.
enum class InteractionKind { Directory, Question, Plan };

// "directory", "question" or "plan": the stored kind and the first part of a prompt id.
std::string_view interaction_kind_name(InteractionKind kind);
std::optional<InteractionKind> interaction_kind_from(std::string_view name);

// "<kind>_" and 22 characters, stable for the same five inputs. `kind` is "approval" or an
// interaction kind's name; `source` is an approval's call id, empty for the other kinds.
std::string scoped_prompt_id(std::string_view kind, std::string_view remote_session_id,
                             std::string_view task_id, std::uint64_t counter,
                             std::string_view source);

// The text unchanged, or "invalid local <label>" when it holds more than `max_chars`
// characters or a NUL.
tenvora::Result<std::string> interaction_text(std::string_view text, std::size_t max_chars,
                                              std::string_view label);

// Puts a prompt, "approval" or an interaction kind's name, on a record that waits on none.
tenvora::Result<void> open_prompt(tenvora_remote::PersistedRemoteTask& record,
                                  std::string_view kind, std::string id,
                                  std::uint64_t expires_at_ms);

// Puts a prompt on a record in place of whichever it waited on: one prompt at a time.
void replace_prompt(tenvora_remote::PersistedRemoteTask& record, std::string_view kind,
                    std::string id, std::uint64_t expires_at_ms);

// Takes the approval, or the interaction, off the record unanswered.
void drop_prompt(tenvora_remote::PersistedRemoteTask& record, bool approval);

// Stores an interaction prompt on the task's record; saved before it counts, so a prompt sent to
// the phone afterwards survives a restart. Refused on a record that is missing or completed
// ("Remote task is unavailable") or already waits on a prompt.
boost::asio::awaitable<tenvora::Result<void>> set_pending_interaction(
    tenvora_remote::RemoteCore& core, std::string route_id, std::string remote_session_id,
    std::string task_id, std::string interaction_id, InteractionKind kind,
    std::uint64_t expires_at_ms);

// A prompt taken back after its expiry.
enum class ExpiredLocalInput { Approval, Directory, Question, Plan };

// The answer written to the agent server for an expired prompt: compact JSON, sorted keys.
std::string fail_safe_wire(ExpiredLocalInput expired);

// Takes back the task's prompt once `now_ms` has reached its expiry, marking it consumed so a
// later phone answer does nothing. None when nothing has expired (nothing is saved then) or the
// record is gone.
boost::asio::awaitable<tenvora::Result<std::optional<ExpiredLocalInput>>> take_expired_input(
    tenvora_remote::RemoteCore& core, std::string route_id, std::string remote_session_id,
    std::string task_id, std::uint64_t now_ms);

// The refusal of the same kind that replaces a phone answer that came after the expiry.
LocalInteractionResponse fail_safe(LocalInteractionResponse answer);

}  // namespace tenvora_remote_transport
