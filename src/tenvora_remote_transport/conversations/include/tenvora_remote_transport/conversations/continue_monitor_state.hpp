#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote/state/persisted_state.hpp"
#include "tenvora_remote_transport/conversations/follow_policy.hpp"
#include "tenvora_remote_transport/conversations/snapshot_watch_rules.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"
#include "tenvora_remote_transport/sidecar/desktop_inbox.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

// What the monitor of a continued desktop conversation decides, without sockets: its record, its
// turn's end, its closing files and its outcome.
namespace tenvora_remote_transport {

inline constexpr const char* kContinuationInterruptRefused =
    "A continued desktop conversation must be stopped on the desktop.";

// Which continuation: the phone's ids and the desktop conversation it writes into.
struct ContinuationKeys {
  std::string route_id;
  std::string session_id;
  std::string task_id;
  std::string conversation_id;
  std::uint64_t created_at_ms = 0;  // the record's; files older than this are not the turn's
};

// The inbox answer that a phone command makes of the forwarded prompt (as a watcher of the
// conversation would answer it), or the refusal the phone gets: no prompt of that kind and id is
// forwarded, or the command is an interrupt.
tenvora::Result<InboxAnswer> forwarded_answer(const std::optional<ForwardedPrompt>& forwarded,
                                              const LocalCommand& command);

// Stores the forwarded prompt on the continuation's record (an approval, or an interaction of its
// kind, with its expiry). "Remote task is unavailable" when the record is missing or completed.
tenvora::Result<void> record_forwarded_prompt(
    std::vector<tenvora_remote::PersistedRemoteTask>& tasks, const ContinuationKeys& keys,
    const DesktopPendingInbox& prompt, std::uint64_t expires_at);

// Clears the record's pending approval (or interaction, for the other kinds); nothing without a
// record.
void clear_forwarded_prompt(std::vector<tenvora_remote::PersistedRemoteTask>& tasks,
                            const ContinuationKeys& keys, const DesktopPendingInbox& prompt);

// Whether the continuation's record is still open: present and not completed. Once another
// party (the answer path, recovery) has ended it, the monitor gives the task up.
bool continuation_record_open(const std::vector<tenvora_remote::PersistedRemoteTask>& tasks,
                              const ContinuationKeys& keys);

// The monitor's decisions, without a socket or a clock.
class ContinueMonitorState : public FollowPolicy {
 public:
  // `messages_before`: the conversation's messages read just before the delivery; none when they
  // could not be read.
  ContinueMonitorState(std::string task_id, std::uint32_t cycles,
                       std::optional<std::string> messages_before = std::nullopt)
      : task_id_(std::move(task_id)),
        cycles_left_(cycles),
        messages_before_(std::move(messages_before)) {}

  // A connected cycle begins: false when none is left, the outcome then being the time-out.
  bool spend_cycle();
  // The agent server no longer lists the conversation: the outcome is that it is unavailable.
  void conversation_lost();
  // The page could not be read (an agent server restarting or stalled): the cycle is given
  // back; once reads have failed for `limit` in a row, the conversation is unavailable.
  void page_unreadable(std::chrono::system_clock::time_point now, std::chrono::milliseconds limit);
  // Someone else ended the record: the continuation failed.
  void record_ended();
  // Whether the delivered turn is over by this page. An idle page alone does not say so: an
  // agent server may not have started the turn yet. Only once the conversation was seen
  // working, or its messages differ from those before the delivery, is an idle page the end.
  bool turn_over(const SnapshotPage& page);

  // The turn is over. Once the closing files are known (computed once), each is sent in turn;
  // when none is left the outcome is the completion.
  bool files_known() const { return files_known_; }
  void know_files(std::vector<PublishedFile> files);
  // The next file to send, if any; `file_sent` moves on.
  const tenvora_remote::protocol::ArtifactCreated* next_file() const;
  void file_sent();
  // Drops the unsent files whose announcement has expired by `now_ms` (the phone could no longer
  // fetch them); true when any was dropped, their files then to be published afresh.
  bool drop_expired(std::uint64_t now_ms);
  // Files published afresh, sent after those still waiting.
  void add_files(std::vector<PublishedFile> files);

  // Set once: the terminal event for the phone.
  const std::optional<tenvora_remote::protocol::EventPayload>& outcome() const { return outcome_; }

 private:
  void complete_when_all_sent();

  std::string task_id_;
  std::uint32_t cycles_left_;
  std::optional<std::string> messages_before_;
  TurnEnds turn_;
  bool over_ = false;
  bool files_known_ = false;
  std::optional<tenvora_remote::protocol::EventPayload> outcome_;
};

}  // namespace tenvora_remote_transport
