/*
 * Matches the phone's answers to the forwarded prompt, turns prompts into events, and decides when
 * files are published. An answer is refused unless a prompt is forwarded and both its id and its
 * kind fit. TurnPublishing passes each cycle through TurnEnds and returns the time to publish
 * from, or nothing while no turn has ended.
 */
#include "tenvora_remote_transport/conversations/snapshot_watch_rules.hpp"

#include <type_traits>

#include "tenvora_remote/protocol/json.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;

namespace {

using Prompt = DesktopPendingInbox;

// When not granted, the path goes out empty and writable is false, whatever the prompt asked for.
std::string directory_resolution(bool granted, const std::string& path, bool writable) {
  return protocol::CompactObject()
      .flag("granted", granted)
      .text("path", granted ? path : std::string())
      .flag("writable", granted && writable)
      .finish();
}

std::string plan_resolution(bool approved, const std::string& feedback) {
  return protocol::CompactObject()
      .flag("approved", approved)
      .text("feedback", feedback)
      .text("mode", "interactive")
      .finish();
}

tenvora::Error refused(const char* text) {
  return tenvora::fail(tenvora::ErrorKind::Refused, text);
}

}  // namespace

// The expiry moment itself counts as lapsed: with an expiry of 5000, 4999 is still in time and
// 5000 is not.
bool prompt_lapsed(const ForwardedPrompt& shown, std::uint64_t now_ms) {
  return now_ms >= shown.expires_at_ms;
}

tenvora::Result<InboxAnswer> approval_answer(const std::optional<ForwardedPrompt>& forwarded,
                                             const std::string& approval_id,
                                             const std::string& decision) {
  const auto* approval =
      forwarded ? std::get_if<Prompt::Approval>(&forwarded->prompt.value) : nullptr;
  if (approval == nullptr || approval->id != approval_id) return refused(kApprovalNotPending);
  // Any word other than "once" becomes "deny", so an unknown decision cannot grant anything.
  return InboxAnswer{approval->id, decision == "once" ? "once" : "deny"};
}

tenvora::Result<InboxAnswer> interaction_answer(const std::optional<ForwardedPrompt>& forwarded,
                                                const std::string& request_id,
                                                const LocalInteractionResponse& response) {
  if (!forwarded || forwarded->prompt.id() != request_id) return refused(kInteractionMismatch);
  const auto& prompt = forwarded->prompt.value;
  using Response = LocalInteractionResponse;
  if (const auto* r = std::get_if<Response::Directory>(&response.value)) {
    const auto* p = std::get_if<Prompt::Directory>(&prompt);
    if (p == nullptr) return refused(kInteractionMismatch);
    // The path and the writable flag come from the forwarded prompt; the phone's response decides
    // only whether it is granted.
    return InboxAnswer{p->id, directory_resolution(r->granted, p->path, p->writable)};
  }
  if (const auto* r = std::get_if<Response::Question>(&response.value)) {
    const auto* p = std::get_if<Prompt::Question>(&prompt);
    if (p == nullptr) return refused(kInteractionMismatch);
    return InboxAnswer{p->id, r->answer};
  }
  // Plan is the one alternative left after the two checks above; a new response kind needs its own
  // branch before this, or std::get throws.
  const auto& r = std::get<Response::Plan>(response.value);
  const auto* p = std::get_if<Prompt::Plan>(&prompt);
  if (p == nullptr) return refused(kInteractionMismatch);
  return InboxAnswer{p->id, plan_resolution(r.approved, r.feedback)};
}

bool inbox_takes(const LocalInteractionResponse& response) {
  using Response = LocalInteractionResponse;
  if (const auto* r = std::get_if<Response::Question>(&response.value))
    return inbox_takes_resolution(r->answer);
  // The feedback is checked inside its finished JSON, the same text interaction_answer hands on,
  // not as the bare words.
  if (const auto* r = std::get_if<Response::Plan>(&response.value))
    return inbox_takes_resolution(plan_resolution(r->approved, r->feedback));
  // A folder's answer holds nothing the phone wrote: the prompt's path and two flags.
  return true;
}

protocol::EventPayload prompt_event(const std::string& task_id, const DesktopPendingInbox& prompt,
                                    std::uint64_t expires_at_ms) {
  // Each prompt kind needs a branch here, since a kind without one would reach the end of the
  // lambda with no event to return.
  return std::visit(
      [&](const auto& p) -> protocol::EventPayload {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Prompt::Approval>)
          return protocol::ApprovalRequired{task_id, p.id, p.tool_name, p.summary, expires_at_ms};
        if constexpr (std::is_same_v<P, Prompt::Directory>)
          return protocol::DirectoryRequested{task_id, p.id,       p.reason,
                                              p.path,  p.writable, expires_at_ms};
        if constexpr (std::is_same_v<P, Prompt::Question>)
          return protocol::QuestionRequested{task_id, p.id, p.prompt_json, expires_at_ms};
        if constexpr (std::is_same_v<P, Prompt::Plan>)
          return protocol::PlanProposed{task_id, p.id, p.plan, expires_at_ms};
      },
      prompt.value);
}

bool page_differs(const std::optional<SnapshotPage>& last, const SnapshotPage& page) {
  return !last || *last != page;
}

// Reports each end once: an active cycle sets pending_, the first quiet one returns true, the next
// false. Changed messages on an inactive page count as a turn that began and ended between two
// reads, so they return true at once.
bool TurnEnds::ended(bool active, bool messages_changed) {
  if (active || messages_changed) pending_ = true;
  if (active || !pending_) return false;
  pending_ = false;
  return true;
}

// Moves the next start to now, so a later turn's end does not reach back over the owned time. It
// leaves initial_done_ alone, so a first cycle still to come starts from 0.
void TurnPublishing::owned(std::uint64_t now_ms) {
  turn_.restart(false);
  published_at_ = now_ms;
}

std::vector<std::uint64_t> TurnPublishing::cycle(bool active, bool messages_changed,
                                                 std::uint64_t now_ms) {
  const bool ended = turn_.ended(active, messages_changed);
  if (!initial_done_) {
    // From the beginning of time: every file the conversation holds is new to this phone.
    initial_done_ = true;
    turn_.restart(active);
    published_at_ = now_ms;
    return {0};
  }
  if (!ended) return {};
  // Each start is the time of the publication before: a first cycle at 1000 gives 0, a turn ending
  // at 5000 gives 1000, and one ending at 9000 gives 5000.
  const std::uint64_t start = published_at_;
  published_at_ = now_ms;
  return {start};
}

}  // namespace tenvora_remote_transport
