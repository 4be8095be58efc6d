#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_transport/conversations/continue_monitor_state.hpp"
#include "tenvora_remote_transport/conversations/follow_policy.hpp"
#include "tenvora_remote_transport/conversations/route_absence.hpp"
#include "tenvora_remote_transport/conversations/snapshot_watch_rules.hpp"
#include "tenvora_remote_transport/jobs/published_file.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"
#include "tenvora_remote_transport/sidecar/desktop_inbox.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

// What following one desktop conversation for the phone does, step by step, without sockets: the
// follower asks for one thing at a time (a read, a save, a send, an inbox call, a pause) and is
// told its outcome; its driver only carries the steps out.
namespace tenvora_remote_transport {

// What the follower's driver reads of the route when asked, all at that moment.
struct FollowView {
  bool current = true;      // a watcher is still its phone session's newest
  bool device = true;       // the route's device record is there
  bool connected = true;    // the phone is online
  bool relinking = false;   // the route's worker is making its relay connection again
  bool record_open = true;  // a monitor's record is there and not ended (true when unreadable)
  bool owned = false;       // a phone continuation or task runs in the conversation
  bool room = true;         // the follower's page may go into the route's window now
};

// When an outcome arrived: Unix ms by the core's clock, and the transport clock's time.
struct FollowNow {
  std::uint64_t ms = 0;
  std::chrono::system_clock::time_point at{};
};

// One thing the follower asks of its driver; the matching `on_*` call reports how it went.
struct FollowStep {
  // The next phone command kept for the follower, if any (`on_command`).
  struct NextCommand {};
  // The command in hand is acted on, or never can be: its claim is taken (`on_done`).
  struct Settle {};
  // The command in hand gets this answer and is let go (`on_done`).
  struct Reply {
    tenvora::Result<void> answer;
  };
  // The desktop's inbox takes an answer (`on_result`).
  struct Resolve {
    InboxAnswer answer;
  };
  // The follower's period passes, its commands kept meanwhile (`on_done`).
  struct Pause {};
  // The route as it is now (`on_look`).
  struct Look {};
  // The conversation's latest page (`on_page`).
  struct ReadPage {};
  // The conversation's first pending inbox prompt (`on_prompt`).
  struct ReadPrompt {};
  // The monitor's record holds the prompt shown to the phone (`on_result`).
  struct StorePrompt {
    DesktopPendingInbox prompt;
    std::uint64_t expires_at = 0;
  };
  // The prompt leaves the monitor's record (`on_result`).
  struct ClearPrompt {
    DesktopPendingInbox prompt;
  };
  // An event for the phone on the follower's session (`on_result`). A page is one the follower
  // keeps in the route's window until it leaves.
  struct Send {
    tenvora_remote::protocol::EventPayload payload;
    bool page = false;
  };
  // The conversation's files since `start` (Unix ms) published (`on_files`).
  struct Publish {
    std::uint64_t start = 0;
  };
  // The monitor's record ends, an open prompt dropped (`on_done`).
  struct EndRecord {};
  // The first page of the conversation list (`on_list`).
  struct ReadList {};
  // The following is over.
  struct Leave {};

  std::variant<NextCommand, Settle, Reply, Resolve, Pause, Look, ReadPage, ReadPrompt, StorePrompt,
               ClearPrompt, Send, Publish, EndRecord, ReadList, Leave>
      value;
};

// What one follower is: a watcher of a page the phone has open, or the monitor of a turn the
// phone delivered into the conversation.
struct FollowSettings {
  enum class Kind { Watcher, Monitor };
  Kind kind = Kind::Watcher;
  // The id the phone's events carry: the open request's, or the continued task's.
  std::string task_id;
  std::string conversation_id;
  // A monitor's: its record's creation (files older are not the turn's), its connected cycles,
  // and the conversation's messages just before the delivery (none when unread).
  std::uint64_t created_at_ms = 0;
  std::uint32_t cycles = 0;
  std::optional<std::string> messages_before;
  std::chrono::milliseconds prompt_expiry{};
  std::chrono::milliseconds away_limit{};
  std::chrono::milliseconds unreadable_limit{};
};

// The follower's decisions from one step to the next. Each `on_*` call answers the step asked
// last and gives the next one; Leave is the last.
class FollowerState {
 public:
  explicit FollowerState(FollowSettings settings);

  // The first step: the commands kept before the first pause.
  FollowStep start(FollowNow now);

  // NextCommand: the command kept next, or null when none is.
  FollowStep on_command(const LocalCommand* command, FollowNow now);
  // Settle, Reply, Pause, EndRecord.
  FollowStep on_done(FollowNow now);
  // Resolve, StorePrompt, ClearPrompt, Send.
  FollowStep on_result(const tenvora::Result<void>& result, FollowNow now);
  FollowStep on_look(const FollowView& view, FollowNow now);
  FollowStep on_page(const tenvora::Result<SnapshotPage>& page, FollowNow now);
  FollowStep on_prompt(const tenvora::Result<std::optional<DesktopPendingInbox>>& prompt,
                       FollowNow now);
  FollowStep on_files(std::vector<PublishedFile> files, FollowNow now);
  FollowStep on_list(const tenvora::Result<ConversationPage>& list, FollowNow now);

  // What it keeps from cycle to cycle: the page last sent, the prompt shown, the files unsent.
  const FollowPolicy& kept() const { return monitor_ ? *monitor_ : watched_; }

 private:
  // Where the follower is: which step's outcome it waits for.
  enum class Phase {
    Commands,
    Resolving,
    Settling,
    ClearingAnswered,
    Replying,
    Pausing,
    Looking,
    ReadingPage,
    TellingGone,
    LookingForRoom,
    PushingPage,
    LookingForOwner,
    ReadingPrompt,
    ClearingGone,
    StoringPrompt,
    SendingPrompt,
    Publishing,
    Announcing,
    PublishingClosing,
    RepublishingClosing,
    SendingClosing,
    CloseLooking,
    SendingOutcome,
    ClosePausing,
    LookingAfterOutcome,
    EndingRecord,
    Listing,
    SendingList,
    Left,
  };

  bool monitor() const { return monitor_.has_value(); }
  FollowPolicy& policy() { return monitor_ ? *monitor_ : watched_; }
  FollowStep ask(Phase phase, FollowStep step);
  FollowStep leave();

  FollowStep begin_round(FollowNow now);
  FollowStep reply(tenvora::Result<void> answer);
  FollowStep end_cycle(FollowNow now);
  FollowStep checks(const FollowView& view, FollowNow now);
  FollowStep page_read(const tenvora::Result<SnapshotPage>& page, FollowNow now);
  FollowStep after_push();
  FollowStep begin_prompt();
  FollowStep prompt_read(const tenvora::Result<std::optional<DesktopPendingInbox>>& read,
                         FollowNow now);
  FollowStep show_prompt(FollowNow now);
  FollowStep after_prompt(FollowNow now);
  FollowStep next_publication(FollowNow now);
  FollowStep announce(FollowNow now);
  FollowStep announced(const tenvora::Result<void>& sent, FollowNow now);
  FollowStep closing_files(FollowNow now);
  FollowStep next_closing_file(FollowNow now);
  FollowStep close_look(const FollowView& view);

  FollowSettings settings_;
  Phase phase_ = Phase::Commands;
  RouteAbsence absence_;
  // A watcher's.
  FollowPolicy watched_;
  TurnPublishing turns_;
  // A monitor's.
  std::optional<ContinueMonitorState> monitor_;

  // Within a round: the answer given once the command's claim is taken, and the prompt it
  // answered (to leave the record once the inbox took it).
  tenvora::Result<void> settled_answer_;
  std::optional<DesktopPendingInbox> answered_;
  // Within a cycle: the page read and whether its messages changed, the publications to make,
  // the prompt to show and its expiry, the file being announced.
  std::optional<SnapshotPage> page_;
  bool messages_changed_ = false;
  std::vector<std::uint64_t> starts_;
  std::size_t next_start_ = 0;
  std::optional<DesktopPendingInbox> prompt_;
  std::uint64_t prompt_expires_at_ = 0;
  std::optional<tenvora_remote::protocol::ArtifactCreated> announcing_;
};

}  // namespace tenvora_remote_transport
