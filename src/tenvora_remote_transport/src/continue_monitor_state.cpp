/*
 * Handles prompts and progress while a running desktop conversation is followed remotely. A
 * desktop prompt becomes an event for the phone and is recorded on the task; the phone's command
 * is then matched against that prompt and turned into the text that resolves it. The monitor state
 * tracks the remaining cycles, the last page and the files still to send. Its outcome_ is set when
 * the cycles run out, the conversation is lost or the last file has gone out.
 */
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote_transport/continue_monitor.hpp"
#include "tenvora_remote_transport/pending_prompts.hpp"
#include "tenvora_remote_transport/task_records.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;
using Prompt = DesktopPendingInbox;
using Response = LocalInteractionResponse;
using tenvora::fail;

namespace {

std::optional<std::string> answer_for(const Prompt& prompt, const LocalCommand::Approval& command) {
  const auto* approval = std::get_if<Prompt::Approval>(&prompt.value);
  // An answer counts only for the approval it names, so one meant for an earlier prompt cannot
  // resolve the current one.
  if (approval == nullptr || approval->id != command.approval_id) return std::nullopt;
  // Only the exact decision "once" grants; every other value becomes "deny".
  return std::string(command.decision == "once" ? "once" : "deny");
}

std::optional<std::string> answer_for(const Prompt& prompt,
                                      const LocalCommand::Interaction& command) {
  // The id must match first, and then the response must be of the prompt's own kind; a plan
  // response to a question gives no answer.
  if (prompt.id() != command.request_id) return std::nullopt;
  const auto* directory = std::get_if<Prompt::Directory>(&prompt.value);
  if (const auto* d = std::get_if<Response::Directory>(&command.response.value)) {
    if (directory == nullptr) return std::nullopt;
    // The path and the write permission come from the desktop's prompt, not from the phone's
    // response. A refusal sends an empty path and writable false, even if the prompt asked for
    // write access.
    return protocol::CompactObject()
        .flag("granted", d->granted)
        .text("path", d->granted ? directory->path : std::string())
        .flag("writable", d->granted && directory->writable)
        .finish();
  }
  if (const auto* q = std::get_if<Response::Question>(&command.response.value)) {
    if (!std::holds_alternative<Prompt::Question>(prompt.value)) return std::nullopt;
    return q->answer;
  }
  // std::get throws for any alternative other than a plan, so a new response kind needs its own
  // branch above this line.
  const auto& p = std::get<Response::Plan>(command.response.value);
  if (!std::holds_alternative<Prompt::Plan>(prompt.value)) return std::nullopt;
  return protocol::CompactObject()
      .flag("approved", p.approved)
      .text("feedback", p.feedback)
      .text("mode", "interactive")
      .finish();
}

}  // namespace

// Gives the resolution text for the prompt now pending, or a Refused error. Having no prompt is
// treated like a mismatch, so a late answer gets the same refusal as a wrong one.
tenvora::Result<std::string> forwarded_resolution(const std::optional<Prompt>& prompt,
                                                  const LocalCommand& command) {
  // Interrupts are refused before the prompt is looked at, whether or not one is pending.
  if (std::holds_alternative<LocalCommand::Interrupt>(command.value)) {
    return fail(tenvora::ErrorKind::Refused, kContinuationInterruptRefused);
  }
  if (const auto* approval = std::get_if<LocalCommand::Approval>(&command.value)) {
    auto answer = prompt ? answer_for(*prompt, *approval) : std::nullopt;
    if (!answer) return fail(tenvora::ErrorKind::Refused, kApprovalNoLongerPending);
    return std::move(*answer);
  }
  const auto& interaction = std::get<LocalCommand::Interaction>(command.value);
  auto answer = prompt ? answer_for(*prompt, interaction) : std::nullopt;
  if (!answer) return fail(tenvora::ErrorKind::Refused, kInteractionMismatch);
  return std::move(*answer);
}

// The event carries the prompt's own id, which the phone's command must send back for answer_for
// to accept it.
protocol::EventPayload prompt_event(const Prompt& prompt, const std::string& task_id,
                                    std::uint64_t expires_at) {
  if (const auto* a = std::get_if<Prompt::Approval>(&prompt.value)) {
    return protocol::EventPayload(
        protocol::ApprovalRequired{task_id, a->id, a->tool_name, a->summary, expires_at});
  }
  if (const auto* d = std::get_if<Prompt::Directory>(&prompt.value)) {
    return protocol::EventPayload(
        protocol::DirectoryRequested{task_id, d->id, d->reason, d->path, d->writable, expires_at});
  }
  if (const auto* q = std::get_if<Prompt::Question>(&prompt.value)) {
    return protocol::EventPayload(
        protocol::QuestionRequested{task_id, q->id, q->prompt_json, expires_at});
  }
  const auto& p = std::get<Prompt::Plan>(prompt.value);
  return protocol::EventPayload(protocol::PlanProposed{task_id, p.id, p.plan, expires_at});
}

namespace {

// An empty result means an approval. Recording and clearing both branch on it, because approvals
// and interactions are kept in separate fields of the record.
std::optional<InteractionKind> interaction_kind_of(const Prompt& prompt) {
  if (std::holds_alternative<Prompt::Directory>(prompt.value)) return InteractionKind::Directory;
  if (std::holds_alternative<Prompt::Question>(prompt.value)) return InteractionKind::Question;
  if (std::holds_alternative<Prompt::Plan>(prompt.value)) return InteractionKind::Plan;
  return std::nullopt;
}

}  // namespace

// Writes into the caller's task list only; saving it is up to the caller. An earlier prompt of the
// same group is overwritten.
tenvora::Result<void> record_forwarded_prompt(
    std::vector<tenvora_remote::PersistedRemoteTask>& tasks, const ContinuationKeys& keys,
    const Prompt& prompt, std::uint64_t expires_at) {
  auto* record = find_task(tasks, keys.route_id, keys.session_id, keys.task_id);
  // A completed record holds no prompt: it would not load again.
  if (record == nullptr || record->completed) return fail(kTaskUnavailable);
  if (const auto kind = interaction_kind_of(prompt)) {
    record->pending_interaction_id = prompt.id();
    record->pending_interaction_kind = std::string(interaction_kind_name(*kind));
    record->pending_interaction_expires_at_ms = expires_at;
  } else {
    record->pending_approval_id = prompt.id();
    record->pending_approval_expires_at_ms = expires_at;
  }
  return {};
}

// Resets the fields for the prompt's group without comparing ids, so it has to run before the next
// prompt of that group is recorded. A missing record is ignored, as there is nothing left to
// clear.
void clear_forwarded_prompt(std::vector<tenvora_remote::PersistedRemoteTask>& tasks,
                            const ContinuationKeys& keys, const Prompt& prompt) {
  auto* record = find_task(tasks, keys.route_id, keys.session_id, keys.task_id);
  if (record == nullptr) return;
  if (interaction_kind_of(prompt)) {
    record->pending_interaction_id.reset();
    record->pending_interaction_kind.reset();
    record->pending_interaction_expires_at_ms.reset();
  } else {
    record->pending_approval_id.reset();
    record->pending_approval_expires_at_ms.reset();
  }
}

// Call once before each cycle. With two cycles left it returns true twice; the third call returns
// false and sets the timeout failure as the outcome.
bool ContinueMonitorState::spend_cycle() {
  if (cycles_left_ == 0) {
    outcome_ = protocol::EventPayload(protocol::TaskFailed{
        task_id_, "conversation_monitor_timeout",
        "The desktop conversation is still running; reopen it to refresh progress."});
    return false;
  }
  --cycles_left_;
  return true;
}

void ContinueMonitorState::conversation_lost() {
  outcome_ = protocol::EventPayload(protocol::TaskFailed{
      task_id_, "conversation_unavailable", "The desktop conversation is no longer available."});
}

// The first page is always news; later ones are news only when they differ from the last page
// kept.
bool ContinueMonitorState::is_news(const SnapshotPage& page) const {
  return !last_page_ || !(*last_page_ == page);
}

// The first list wins and later calls do nothing, so sending is not restarted and pointers from
// next_file stay valid. An empty list completes the task at once, since no file_sent call would
// follow to do it.
void ContinueMonitorState::know_files(std::vector<protocol::ArtifactCreated> files) {
  if (files_) return;
  files_ = std::move(files);
  next_file_ = 0;
  if (files_->empty()) outcome_ = protocol::EventPayload(protocol::TaskCompleted{task_id_});
}

const protocol::ArtifactCreated* ContinueMonitorState::next_file() const {
  if (!files_ || next_file_ >= files_->size()) return nullptr;
  return &(*files_)[next_file_];
}

// Call after the file from next_file has gone out; until then next_file returns the same one,
// which allows a retry. With two files, the second call here completes the task. Further calls
// have no effect.
void ContinueMonitorState::file_sent() {
  if (!files_ || next_file_ >= files_->size()) return;
  ++next_file_;
  if (next_file_ == files_->size())
    outcome_ = protocol::EventPayload(protocol::TaskCompleted{task_id_});
}

}  // namespace tenvora_remote_transport
