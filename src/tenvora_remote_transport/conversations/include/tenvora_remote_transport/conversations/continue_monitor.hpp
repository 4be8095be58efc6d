#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote/state/persisted_state.hpp"
#include "tenvora_remote_transport/conversations/conversation_sidecar.hpp"
#include "tenvora_remote_transport/conversations/snapshot_watch_rules.hpp"
#include "tenvora_remote_transport/link/live_jobs.hpp"
#include "tenvora_remote_transport/link/local_tasks.hpp"
#include "tenvora_remote_transport/link/route_wake.hpp"
#include "tenvora_remote_transport/link/timing.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"
#include "tenvora_remote_transport/sidecar/desktop_inbox.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// Following a desktop conversation that the phone wrote into, until its turn is over.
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
class ContinueMonitorState {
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
  // Someone else ended the record: the continuation failed.
  void record_ended();
  // Whether the delivered turn is over by this page. An idle page alone does not say so: an
  // agent server may not have started the turn yet. Only once the conversation was seen
  // working, or its messages differ from those before the delivery, is an idle page the end.
  bool turn_over(const SnapshotPage& page);
  // Whether this page is new to the phone; remember it once it was sent.
  bool is_news(const SnapshotPage& page) const;
  void sent(SnapshotPage page) { last_page_ = std::move(page); }

  // The turn is over. Once the closing files are known (computed once), each is sent in turn;
  // when none is left the outcome is the completion.
  bool files_known() const { return files_.has_value(); }
  void know_files(std::vector<tenvora_remote::protocol::ArtifactCreated> files);
  // The next file to send, if any; `file_sent` moves on.
  const tenvora_remote::protocol::ArtifactCreated* next_file() const;
  void file_sent();
  // Drops the unsent files whose announcement has expired by `now_ms` (the phone could no longer
  // fetch them); true when any was dropped, their files then to be published afresh.
  bool drop_expired(std::uint64_t now_ms);
  // Files published afresh, sent after those still waiting.
  void add_files(std::vector<tenvora_remote::protocol::ArtifactCreated> files);

  // Set once: the terminal event for the phone.
  const std::optional<tenvora_remote::protocol::EventPayload>& outcome() const { return outcome_; }

  // Its expiry is the phone's to keep: the monitor holds it until it is answered.
  std::optional<ForwardedPrompt> forwarded;

 private:
  std::string task_id_;
  std::uint32_t cycles_left_;
  std::optional<std::string> messages_before_;
  bool seen_working_ = false;
  std::optional<SnapshotPage> last_page_;
  std::optional<std::vector<tenvora_remote::protocol::ArtifactCreated>> files_;
  std::size_t next_file_ = 0;
  std::optional<tenvora_remote::protocol::EventPayload> outcome_;
};

// Everything a continuation monitor holds for its whole life.
struct ContinueMonitor {
  std::shared_ptr<tenvora_remote::RemoteCore> core;
  TransportTiming timing;
  ConversationSidecar sidecar;
  ContinuationKeys keys;
  // The conversation's messages just before the delivery; none when they could not be read.
  std::optional<std::string> messages_before;
  LocalTaskReceiver commands;
  RouteWake wake;
  LiveJobs::Mark live;
};

// Starts the monitor as a task of its own on `executor`: a page of the conversation every tick
// while the phone is connected, its prompts forwarded, the phone's answers taken to the inbox,
// then the closing files, the outcome (sent until it is queued or the route is gone), the end of
// the record and a fresh list page. A record ended by someone else makes the outcome
// "conversation_continue_failed", sent once. Once its command channel closes (its worker has
// ended) it ends at once, sends nothing more and leaves the record to the next worker's recovery.
void spawn_conversation_continue_monitor(const boost::asio::any_io_executor& executor,
                                         ContinueMonitor monitor);

}  // namespace tenvora_remote_transport
