/*
 * Supplies the session bridge with prompt ids, bounded texts and the persisted record of a pending
 * prompt. A prompt's id, kind and expiry are stored on its task record by store_interaction;
 * take_expired_answer later removes an overdue prompt and returns a refusing or empty answer in
 * its place. Both change the record through update_device and look it up inside that callback. The
 * text helpers either reject, cut or replace input that breaks a limit.
 */
#include "bridge_prompts.hpp"

#include <functional>
#include <vector>

#include "core_calls.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/protocol/validation_rules.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/digest_id.hpp"
#include "tenvora_remote_transport/sidecar_wire.hpp"
#include "tenvora_remote_transport/stream_pieces.hpp"
#include "tenvora_remote_transport/task_records.hpp"

namespace tenvora_remote_transport::bridge_prompts {

using tenvora::fail;
using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;

namespace {

constexpr std::string_view kPromptIdLabel = "tenvora-remote/prompt-id/v1";
static_assert(kPromptIdLabel.size() == 27);

constexpr const char* kTaskUnavailable = "Remote task is unavailable";

}  // namespace

// The id is the kind, an underscore and a digest of the label, the kind, the session, the task,
// the counter and the source. The counter is part of the digest so that the same source text asked
// twice in one task gives different ids.
std::string prompt_id(std::string_view kind, std::string_view remote_session_id,
                      std::string_view task_id, std::uint64_t counter, std::string_view source) {
  const std::string count = std::to_string(counter);
  return std::string(kind) + "_" +
         digest_id({kPromptIdLabel, kind, remote_session_id, task_id, count, source});
}

// Rejects instead of cutting: text that cannot be counted, is too long or contains NUL is an error
// that names the label. Use cut_text where a shortened text is acceptable.
tenvora::Result<std::string> checked_text(std::string text, std::size_t max_chars,
                                          std::string_view label) {
  const auto chars = tenvora_remote::protocol::count_chars(text);
  if (!chars || *chars > max_chars || text.find('\0') != std::string::npos)
    return fail("invalid local " + std::string(label));
  return text;
}

// Keeps only the first piece, so "abcdef" with max_chars 3 and enough bytes gives "abc". There is
// no piece for empty text, for max_chars 0 or for max_bytes below 6, and a single space stands in.
std::string cut_text(std::string_view text, std::size_t max_chars, std::size_t max_bytes) {
  auto pieces = stream_pieces(text, max_chars, max_bytes);
  if (pieces.empty()) return " ";
  return std::move(pieces.front());
}

std::string cut_json(std::string text) {
  const std::string truncated = R"({"truncated":true})";
  const auto chars = tenvora_remote::protocol::count_chars(text);
  if (!chars || *chars > 49'152 || !tenvora_remote::protocol::parse_json(text)) return truncated;
  // The byte limit applies to the text as an escaped JSON string with its quotes, so JSON full of
  // quotation marks can exceed it while its raw size is below it.
  std::string quoted;
  tenvora_remote::protocol::append_json_string(quoted, text);
  if (quoted.size() > 40'960) return truncated;
  return text;
}

// Drops characters outside the set and closes the gap, so "a/b c" becomes "abc". Different inputs
// can therefore give the same id. The fallback is returned as given, without filtering.
std::string wire_id(std::string_view text, std::string_view fallback) {
  std::string kept;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (ok) kept += c;
    if (kept.size() == 128) break;
  }
  return kept.empty() ? std::string(fallback) : kept;
}

// The arguments are held by reference across the await, so the caller must keep them alive until
// the awaitable finishes.
boost::asio::awaitable<tenvora::Result<void>> store_interaction(
    tenvora_remote::RemoteCore& core, const std::string& route_id,
    const std::string& remote_session_id, const std::string& task_id, const std::string& id,
    const std::string& kind, std::uint64_t expires_at) {
  core_calls::DeviceChange<void> change =
      [&](PersistedDevice&, std::vector<PersistedRemoteTask>& tasks) -> tenvora::Result<void> {
    auto* record = find_task(tasks, route_id, remote_session_id, task_id);
    if (record == nullptr || record->completed) return fail(kTaskUnavailable);
    // A task holds one prompt at a time, whether approval or interaction. A second one fails here
    // and leaves the first untouched.
    if (record->pending_approval_id || record->pending_interaction_id)
      return fail("Remote task already has a pending interaction");
    record->pending_interaction_id = id;
    record->pending_interaction_kind = kind;
    record->pending_interaction_expires_at_ms = expires_at;
    return {};
  };
  auto updating = core_calls::update_device<void>(core, route_id, std::move(change));
  auto updated = co_await std::move(updating);
  co_return updated;
}

boost::asio::awaitable<tenvora::Result<std::optional<std::string>>> take_expired_answer(
    tenvora_remote::RemoteCore& core, const std::string& route_id,
    const std::string& remote_session_id, const std::string& task_id, std::uint64_t now_ms) {
  using Answer = std::optional<std::string>;
  // The expiry moment itself counts as expired: with an expiry of 1000, a now_ms of 1000 is
  // expired and 999 is not. A missing expiry does not expire.
  auto expired = [now_ms](const std::optional<std::uint64_t>& at) { return at && now_ms >= *at; };
  {
    // A first look under the state lock ends the common case, nothing expired, without a device
    // update. The lock is released at the end of this block, before update_device is awaited.
    auto state = core.lock_state();
    if (!state) co_return fail(tenvora_remote::kStateLockUnavailable);
    auto& tasks = (*state)->persisted.tasks;
    const auto* record = find_task(tasks, route_id, remote_session_id, task_id);
    if (record == nullptr || !(expired(record->pending_approval_expires_at_ms) ||
                               expired(record->pending_interaction_expires_at_ms)))
      co_return Answer();
  }
  core_calls::DeviceChange<Answer> change =
      [&](PersistedDevice&, std::vector<PersistedRemoteTask>& tasks) -> tenvora::Result<Answer> {
    // The record is looked up and its expiry tested again, because the phone may have answered or
    // the task may have ended since the lock was released.
    auto* record = find_task(tasks, route_id, remote_session_id, task_id);
    if (record == nullptr) return fail(kTaskUnavailable);
    // Approvals go first. If an interaction has expired too, it stays on the record for a later
    // call.
    if (expired(record->pending_approval_expires_at_ms)) {
      auto id = std::exchange(record->pending_approval_id, std::nullopt);
      if (!id || id->empty()) return fail("invalid pending Remote approval");
      record->pending_approval_expires_at_ms.reset();
      // The consumed key stays on the record, so an answer arriving after the expiry can be
      // recognised as already used.
      remember_consumed(record->consumed_approval_ids,
                        response_consumption_key(remote_session_id, task_id, "approval", *id));
      return Answer(approval_wire(false));
    }
    if (!expired(record->pending_interaction_expires_at_ms)) return Answer();
    auto id = std::exchange(record->pending_interaction_id, std::nullopt);
    auto kind = std::exchange(record->pending_interaction_kind, std::nullopt);
    if (!id || id->empty() || !kind || kind->empty())
      return fail("invalid pending Remote interaction");
    record->pending_interaction_expires_at_ms.reset();
    remember_consumed(record->consumed_interaction_ids,
                      response_consumption_key(remote_session_id, task_id, *kind, *id));
    // The stored kind selects the wire form the waiting prompt expects: a directory is not
    // granted, a question gets an empty answer and a plan is not approved.
    if (*kind == "directory") return Answer(directory_response_wire(false, "", false));
    if (*kind == "question") return Answer(question_response_wire(""));
    if (*kind == "plan") return Answer(plan_response_wire(false, "The response expired."));
    return fail("invalid pending Remote interaction");
  };
  auto updating = core_calls::update_device<Answer>(core, route_id, std::move(change));
  auto updated = co_await std::move(updating);
  co_return updated;
}

}  // namespace tenvora_remote_transport::bridge_prompts
