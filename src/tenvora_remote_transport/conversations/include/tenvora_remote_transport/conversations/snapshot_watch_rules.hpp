#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"
#include "tenvora_remote_transport/sidecar/desktop_inbox.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

// What a watcher of one open conversation decides, without sockets: which page to push, which
// prompt answer goes to the desktop's inbox, when the conversation's files are published.
namespace tenvora_remote_transport {

inline constexpr const char* kDesktopOwnedStop =
    "A desktop-owned conversation must be stopped on the desktop.";
inline constexpr const char* kApprovalNotPending = "Remote approval is no longer pending";
inline constexpr const char* kInteractionMismatch =
    "Remote interaction does not match the desktop prompt";

// A desktop prompt shown to the phone, and until when the phone may answer it.
struct ForwardedPrompt {
  DesktopPendingInbox prompt;
  std::uint64_t expires_at_ms = 0;
};

// One answer for the desktop's inbox.
struct InboxAnswer {
  std::string item_id;
  std::string resolution;

  bool operator==(const InboxAnswer&) const = default;
};

// Whether the phone's time to answer the shown prompt is up. The watcher then stops showing it
// and leaves it pending on the desktop, whose user may still answer it; a later cycle shows it
// afresh with a new time.
bool prompt_lapsed(const ForwardedPrompt& shown, std::uint64_t now_ms);

// The phone's approval of the forwarded prompt; refused when it is not the approval shown.
tenvora::Result<InboxAnswer> approval_answer(const std::optional<ForwardedPrompt>& forwarded,
                                             const std::string& approval_id,
                                             const std::string& decision);

// The phone's answer to a forwarded directory, question or plan; refused when the kind or the id
// differs from the prompt shown.
tenvora::Result<InboxAnswer> interaction_answer(const std::optional<ForwardedPrompt>& forwarded,
                                                const std::string& request_id,
                                                const LocalInteractionResponse& response);

// Whether the inbox can take what the answer makes of a forwarded prompt: a question's answer
// or a plan's feedback may be longer than an inbox item takes, and no retry would deliver it.
bool inbox_takes(const LocalInteractionResponse& response);

// The event that shows the prompt to the phone, under the watcher's request id as its task.
tenvora_remote::protocol::EventPayload prompt_event(const std::string& task_id,
                                                    const DesktopPendingInbox& prompt,
                                                    std::uint64_t expires_at_ms);

// Whether the page must be pushed: nothing was pushed yet, or anything the phone shows changed.
bool page_differs(const std::optional<SnapshotPage>& last, const SnapshotPage& page);

// When a turn of the conversation has ended: it starts once the agent is seen working or the
// messages change, and ends at the next page on which the agent is idle.
class TurnEnds {
 public:
  // One page, `active` or idle, its messages changed or not: true when a turn ended with it.
  bool ended(bool active, bool messages_changed);
  // Forgets what was seen; a turn is under way when `pending`.
  void restart(bool pending) { pending_ = pending; }

 private:
  bool pending_ = false;
};

// When the conversation's files are published: all of them once, then those of each turn once
// the conversation is idle again. A turn is known by a cycle that saw the agent working, or by
// messages that changed since the previous cycle, since a turn shorter than one cycle is never
// seen working.
class TurnPublishing {
 public:
  // A phone continuation owns the conversation now: its files are not this watcher's.
  void owned(std::uint64_t now_ms);
  // One cycle that saw the conversation `active`, its messages changed or not since the previous
  // cycle. The start times (Unix ms) to publish from, in order: a turn's files are those since
  // the previous publication.
  std::vector<std::uint64_t> cycle(bool active, bool messages_changed, std::uint64_t now_ms);

 private:
  bool initial_done_ = false;
  TurnEnds turn_;
  std::uint64_t published_at_ = 0;
};

}  // namespace tenvora_remote_transport
