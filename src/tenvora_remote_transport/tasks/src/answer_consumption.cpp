/*
 * Uses up a phone's answer to a pending prompt, and puts the prompt back when the answer could not
 * be delivered. Consuming clears the prompt and remembers a key for it in one record change, so a
 * repeat of the same answer finds the key and is dropped. Releasing reverses both, given the
 * expiry that consuming handed back. The two coroutines run these steps inside the core's device
 * update, and the release first settles the command's claim, so an answer the job acted on stays
 * consumed.
 */
#include <algorithm>

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/tasks/answer_consumption.hpp"
#include "tenvora_remote_transport/tasks/task_change.hpp"

namespace tenvora_remote_transport {

using tenvora_remote::PersistedRemoteTask;

namespace {

// The pending prompt of one kind on a record, and where its answers are remembered.
struct Prompt {
  // These references point into the record passed to prompt_of, so a Prompt must not outlive it;
  // inside change_task that record is the working copy.
  std::optional<std::string>& id;
  std::optional<std::string>* kind;  // interactions only
  std::optional<std::uint64_t>& expires_at_ms;
  std::vector<std::string>& consumed;
  const char* mismatch;

  bool matches(const PromptAnswer& answer) const {
    // An approval has no stored kind, so its id alone decides; an interaction must match in both
    // id and kind.
    return id == answer.id && (kind == nullptr || *kind == answer.kind);
  }
  void clear() {
    id.reset();
    if (kind != nullptr) kind->reset();
    expires_at_ms.reset();
  }
};

Prompt prompt_of(PersistedRemoteTask& record, const PromptAnswer& answer) {
  if (answer.is_approval()) {
    return Prompt{record.pending_approval_id, nullptr, record.pending_approval_expires_at_ms,
                  record.consumed_approval_ids,
                  "Remote approval does not match the pending request"};
  }
  return Prompt{record.pending_interaction_id, &record.pending_interaction_kind,
                record.pending_interaction_expires_at_ms, record.consumed_interaction_ids,
                "Remote interaction does not match the pending request"};
}

}  // namespace

tenvora::Result<AnswerUse> consume_answer(std::vector<PersistedRemoteTask>& tasks,
                                          const std::string& route_id,
                                          const std::string& session_id, const std::string& task_id,
                                          const PromptAnswer& answer, bool job_lives,
                                          std::uint64_t now_ms,
                                          std::optional<std::uint64_t>* cleared_expiry) {
  // Checked first because change_task would turn a missing record into an error, while an answer
  // for one is simply dropped.
  if (find_task(tasks, route_id, session_id, task_id) == nullptr) return AnswerUse::Drop;
  RecordChange<AnswerUse> consume = [&](PersistedRemoteTask& record) -> tenvora::Result<AnswerUse> {
    Prompt prompt = prompt_of(record, answer);
    std::string key = response_consumption_key(session_id, task_id, answer.kind, answer.id);
    // Must come before the match: if a repeat arrives while the job already waits on another
    // prompt, it would otherwise be refused as a mismatch instead of dropped.
    if (std::find(prompt.consumed.begin(), prompt.consumed.end(), key) != prompt.consumed.end())
      return AnswerUse::Drop;
    if (prompt.matches(answer)) {
      // A prompt without an expiry counts as expired, and the limit itself is too late: with an
      // expiry of 5000, an answer at 4999 is delivered and one at 5000 is DeliverExpired.
      const bool expired = !prompt.expires_at_ms || now_ms >= *prompt.expires_at_ms;
      // Copied out before clear() wipes it; release_answer needs it to restore the prompt.
      if (cleared_expiry != nullptr) *cleared_expiry = prompt.expires_at_ms;
      prompt.clear();
      // Used up even when no job can take it.
      remember_consumed(prompt.consumed, std::move(key));
      // Drop is a value, not an error, so change_task still keeps the cleared prompt and the new
      // key.
      if (!job_lives) return AnswerUse::Drop;
      return expired ? AnswerUse::DeliverExpired : AnswerUse::Deliver;
    }
    if (record.completed) return AnswerUse::Drop;
    // Refused rather than failed: the same answer would meet the same prompt on every retry.
    if (prompt.id && job_lives) return tenvora::fail(tenvora::ErrorKind::Refused, prompt.mismatch);
    return AnswerUse::Drop;
  };
  return change_task(tasks, TaskKey{route_id, session_id, task_id}, consume);
}

void release_answer(std::vector<PersistedRemoteTask>& tasks, const std::string& route_id,
                    const std::string& session_id, const std::string& task_id,
                    const PromptAnswer& answer, std::optional<std::uint64_t> expires_at_ms) {
  if (find_task(tasks, route_id, session_id, task_id) == nullptr) return;
  RecordChange<void> release = [&](PersistedRemoteTask& record) -> tenvora::Result<void> {
    if (record.completed) return {};
    Prompt prompt = prompt_of(record, answer);
    // A prompt of the same kind that opened in the meantime keeps its place.
    if (prompt.id) return {};
    const std::string key = response_consumption_key(session_id, task_id, answer.kind, answer.id);
    const auto consumed = std::find(prompt.consumed.begin(), prompt.consumed.end(), key);
    // Without the key there is nothing to undo: the answer was never consumed, or newer keys have
    // pushed it out of the 32 kept.
    if (consumed == prompt.consumed.end()) return {};
    prompt.consumed.erase(consumed);
    prompt.id = answer.id;
    if (prompt.kind != nullptr) *prompt.kind = answer.kind;
    prompt.expires_at_ms = expires_at_ms;
    return {};
  };
  // A release that would break the record (the other kind's prompt came meanwhile) is not made.
  (void)change_task(tasks, TaskKey{route_id, session_id, task_id}, release);
}

boost::asio::awaitable<tenvora::Result<AnswerUse>> save_consumed_answer(
    tenvora_remote::RemoteCore& core, const TaskKey& key, const PromptAnswer& answer,
    bool job_lives, std::uint64_t now_ms, std::optional<std::uint64_t>* cleared_expiry) {
  // The lambda captures by reference, so the caller's key, answer and cleared_expiry must stay
  // alive until the coroutine finishes.
  tenvora_remote::DeviceChange<AnswerUse> consume = [&](tenvora_remote::PersistedDevice&,
                                                        std::vector<PersistedRemoteTask>& tasks) {
    return consume_answer(tasks, key.route_id, key.session_id, key.task_id, answer, job_lives,
                          now_ms, cleared_expiry);
  };
  auto consuming = core.update_device<AnswerUse>(key.route_id, std::move(consume));
  auto use = co_await std::move(consuming);
  co_return use;
}

boost::asio::awaitable<tenvora::Result<bool>> save_released_answer(
    tenvora_remote::RemoteCore& core, const TaskKey& key, const PromptAnswer& answer,
    std::optional<std::uint64_t> expires_at_ms, CommandClaim claim) {
  bool released = false;
  tenvora_remote::DeviceChange<void> release = [&](tenvora_remote::PersistedDevice&,
                                                   std::vector<PersistedRemoteTask>& tasks) {
    // The claim is settled inside the update, right before the record changes; if the job has
    // taken the command, release() is false and the prompt stays consumed.
    released = claim.release();
    if (released)
      release_answer(tasks, key.route_id, key.session_id, key.task_id, answer, expires_at_ms);
    return tenvora::Result<void>();
  };
  auto releasing = core.update_device(key.route_id, std::move(release));
  auto saved = co_await std::move(releasing);
  if (!saved) co_return std::move(saved).take_error();
  // True means the job will not act on the command, even if release_answer found nothing to
  // restore.
  co_return released;
}

}  // namespace tenvora_remote_transport
