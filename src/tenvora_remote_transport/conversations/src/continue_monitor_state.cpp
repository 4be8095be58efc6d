/*
 * Holds the decisions of a monitor that follows one continued conversation, apart from any waiting
 * or sending. Free functions match the phone's commands to the forwarded prompt and keep that
 * prompt in the task's stored record. The state methods count cycles, judge when the turn is over
 * and then work through the files still to be announced. The run is decided once an outcome is
 * set: a failure, or completion when the files are known and none is left unsent.
 */
#include "tenvora_remote_transport/conversations/continue_monitor_state.hpp"

#include <algorithm>

#include "tenvora_remote_transport/tasks/pending_prompts.hpp"
#include "tenvora_remote_transport/tasks/phone_failures.hpp"
#include "tenvora_remote_transport/tasks/task_change.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;
using Prompt = DesktopPendingInbox;
using tenvora::fail;

// Interrupts are refused first, then approvals are matched by approval id. Whatever remains is
// read as an interaction with std::get, which throws for another kind of command, so a new kind
// needs its own branch before it.
tenvora::Result<InboxAnswer> forwarded_answer(const std::optional<ForwardedPrompt>& forwarded,
                                              const LocalCommand& command) {
  if (std::holds_alternative<LocalCommand::Interrupt>(command.value)) {
    return fail(tenvora::ErrorKind::Refused, kContinuationInterruptRefused);
  }
  if (const auto* approval = std::get_if<LocalCommand::Approval>(&command.value)) {
    return approval_answer(forwarded, approval->approval_id, approval->decision);
  }
  const auto& interaction = std::get<LocalCommand::Interaction>(command.value);
  return interaction_answer(forwarded, interaction.request_id, interaction.response);
}

namespace {

// Empty for a prompt that is none of the three kinds; the callers below treat that as an approval.
std::optional<InteractionKind> interaction_kind_of(const Prompt& prompt) {
  if (std::holds_alternative<Prompt::Directory>(prompt.value)) return InteractionKind::Directory;
  if (std::holds_alternative<Prompt::Question>(prompt.value)) return InteractionKind::Question;
  if (std::holds_alternative<Prompt::Plan>(prompt.value)) return InteractionKind::Plan;
  return std::nullopt;
}

}  // namespace

// Fails with whatever change_task reports for the key; the change itself always succeeds.
tenvora::Result<void> record_forwarded_prompt(
    std::vector<tenvora_remote::PersistedRemoteTask>& tasks, const ContinuationKeys& keys,
    const Prompt& prompt, std::uint64_t expires_at) {
  const auto kind = interaction_kind_of(prompt);
  const std::string_view kind_name = kind ? interaction_kind_name(*kind) : "approval";
  // The desktop shows one prompt at a time: the newest takes the place of one the phone let lapse.
  RecordChange<void> change = [&](tenvora_remote::PersistedRemoteTask& record) {
    replace_prompt(record, kind_name, prompt.id(), expires_at);
    return tenvora::Result<void>();
  };
  return change_task(tasks, TaskKey{keys.route_id, keys.session_id, keys.task_id}, change);
}

// A record that is gone leaves nothing to clear, so it returns quietly. Only the prompt's kind is
// used to pick what is dropped, not its id.
void clear_forwarded_prompt(std::vector<tenvora_remote::PersistedRemoteTask>& tasks,
                            const ContinuationKeys& keys, const Prompt& prompt) {
  const TaskKey key{keys.route_id, keys.session_id, keys.task_id};
  if (find_task(tasks, key.route_id, key.session_id, key.task_id) == nullptr) return;
  const bool approval = !interaction_kind_of(prompt);
  RecordChange<void> change = [approval](tenvora_remote::PersistedRemoteTask& record) {
    drop_prompt(record, approval);
    return tenvora::Result<void>();
  };
  (void)change_task(tasks, key, change);
}

// A missing record counts as closed, the same as a completed one.
bool continuation_record_open(const std::vector<tenvora_remote::PersistedRemoteTask>& tasks,
                              const ContinuationKeys& keys) {
  const auto* record = find_task(tasks, keys.route_id, keys.session_id, keys.task_id);
  return record != nullptr && !record->completed;
}

// With 2 cycles left, two calls return true and the third sets the timeout outcome and returns
// false.
bool ContinueMonitorState::spend_cycle() {
  if (cycles_left_ == 0) {
    outcome_ =
        protocol::EventPayload(task_failed(task_id_, phone_failure::kConversationMonitorTimeout));
    return false;
  }
  --cycles_left_;
  return true;
}

void ContinueMonitorState::conversation_lost() {
  outcome_ = protocol::EventPayload(task_failed(task_id_, phone_failure::kConversationUnavailable));
}

void ContinueMonitorState::record_ended() {
  outcome_ =
      protocol::EventPayload(task_failed(task_id_, phone_failure::kConversationContinueFailed));
}

// Gives back one cycle, so after spend_cycle took 5 down to 4 the count is 5 again: unreadable
// time is bounded by `limit`, not by the cycle allowance.
void ContinueMonitorState::page_unreadable(std::chrono::system_clock::time_point now,
                                           std::chrono::milliseconds limit) {
  ++cycles_left_;
  if (unreadable_for(now, limit)) conversation_lost();
}

// Once the turn has ended, `over_` stays set, but the answer is still false while the page is
// active. Without `messages_before_` no change is ever seen, and `turn_` judges by activity alone.
bool ContinueMonitorState::turn_over(const SnapshotPage& page) {
  // An idle page alone does not end the turn: the agent server may not have started it yet.
  const bool changed = messages_before_ && page.page.items_json != *messages_before_;
  if (turn_.ended(page.active, changed)) over_ = true;
  return !page.active && over_;
}

void ContinueMonitorState::complete_when_all_sent() {
  if (unsent.empty()) outcome_ = protocol::EventPayload(protocol::TaskCompleted{task_id_});
}

// Only the first list counts; later calls are ignored. An empty list completes the task at once.
void ContinueMonitorState::know_files(std::vector<PublishedFile> files) {
  if (files_known_) return;
  files_known_ = true;
  unsent.keep(std::move(files), 0);
  complete_when_all_sent();
}

// Null until the files are known, so nothing is announced before the turn's files have been
// collected.
const protocol::ArtifactCreated* ContinueMonitorState::next_file() const {
  return files_known_ ? unsent.first() : nullptr;
}

void ContinueMonitorState::file_sent() {
  const auto* next = next_file();
  if (next == nullptr) return;
  unsent.sent(next->artifact_id);
  complete_when_all_sent();
}

// True when files were dropped and must be published afresh. The start itself is not used: files
// are kept here with start 0, so has_value is what tells 0 apart from nothing expired.
bool ContinueMonitorState::drop_expired(std::uint64_t now_ms) {
  if (!files_known_ || outcome_) return false;
  return unsent.take_expired(now_ms).has_value();
}

// Takes the files published afresh. If the list is empty and no other file is kept, the task
// completes here.
void ContinueMonitorState::add_files(std::vector<PublishedFile> files) {
  if (!files_known_ || outcome_) return;
  unsent.keep(std::move(files), 0);
  complete_when_all_sent();
}

}  // namespace tenvora_remote_transport
