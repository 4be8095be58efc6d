#include "tenvora_remote_transport/conversations/follower_state.hpp"

#include <algorithm>
#include <utility>

#include "tenvora_remote_transport/conversations/forwarded_prompt.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"
#include "tenvora_remote_transport/sidecar/snapshot_event.hpp"
#include "tenvora_remote_transport/tasks/phone_failures.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;

namespace {

// What sets a watcher apart from a monitor, beside the record the monitor owns.
struct FollowOptions {
  // The answer to the phone's stop: the conversation is the desktop's to stop.
  const char* stop_refusal;
  // The phone's copy of a prompt lapses at its expiry (a monitor keeps it for the record).
  bool prompts_lapse;
  // The phone gone for good ends it (a monitor waits for the phone).
  bool ends_when_phone_away;
};

constexpr FollowOptions kWatcher{kDesktopOwnedStop, true, true};
constexpr FollowOptions kMonitor{kContinuationInterruptRefused, false, false};

const FollowOptions& options_of(FollowSettings::Kind kind) {
  return kind == FollowSettings::Kind::Monitor ? kMonitor : kWatcher;
}

}  // namespace

FollowerState::FollowerState(FollowSettings settings) : settings_(std::move(settings)) {
  if (settings_.kind == FollowSettings::Kind::Monitor)
    monitor_.emplace(settings_.task_id, settings_.cycles, settings_.messages_before);
}

FollowStep FollowerState::ask(Phase phase, FollowStep step) {
  phase_ = phase;
  return step;
}

FollowStep FollowerState::leave() {
  return ask(Phase::Left, {FollowStep::Leave{}});
}

FollowStep FollowerState::start(FollowNow now) {
  return begin_round(now);
}

// A round: a watcher's prompt the phone let lapse is no longer shown, the commands kept are
// answered, the period passes, then one cycle.
FollowStep FollowerState::begin_round(FollowNow now) {
  auto& forwarded = policy().forwarded;
  // Nobody answered from the phone in time: the prompt stays pending on the desktop for its own
  // user.
  if (options_of(settings_.kind).prompts_lapse && forwarded && prompt_lapsed(*forwarded, now.ms))
    forwarded.reset();
  return ask(Phase::Commands, {FollowStep::NextCommand{}});
}

FollowStep FollowerState::reply(tenvora::Result<void> answer) {
  return ask(Phase::Replying, {FollowStep::Reply{std::move(answer)}});
}

// Every command kept was held for this follower and gets its reply. An answer resolved at the
// desktop leaves the phone (and the record) and is taken as acted on; one whose resolution
// failed stays shown and is not taken, so its sender releases it for the phone to answer again.
FollowStep FollowerState::on_command(const LocalCommand* command, FollowNow) {
  if (command == nullptr) return ask(Phase::Pausing, {FollowStep::Pause{}});
  if (std::holds_alternative<LocalCommand::Interrupt>(command->value))
    return reply(
        tenvora::fail(tenvora::ErrorKind::Refused, options_of(settings_.kind).stop_refusal));
  const auto& forwarded = policy().forwarded;
  auto answer = forwarded_answer(forwarded, *command);
  if (!answer) {
    // Settled: it answers no prompt shown, however often it comes.
    settled_answer_ = std::move(answer).take_error();
    answered_.reset();
    return ask(Phase::Settling, {FollowStep::Settle{}});
  }
  answered_ = forwarded->prompt;
  return ask(Phase::Resolving, {FollowStep::Resolve{std::move(*answer)}});
}

FollowStep FollowerState::on_done(FollowNow) {
  switch (phase_) {
    case Phase::Settling: {
      if (!answered_) return reply(std::move(settled_answer_));
      // Acted on: the prompt leaves the record even when its sender stopped waiting and
      // released it (that release was saved before this clearing).
      policy().forwarded.reset();
      if (!monitor()) return reply(tenvora::Result<void>());
      return ask(Phase::ClearingAnswered, {FollowStep::ClearPrompt{*answered_}});
    }
    case Phase::Replying:
      return ask(Phase::Commands, {FollowStep::NextCommand{}});
    case Phase::Pausing:
      return ask(Phase::Looking, {FollowStep::Look{}});
    case Phase::ClosePausing:
      return ask(Phase::CloseLooking, {FollowStep::Look{}});
    case Phase::EndingRecord:
      return ask(Phase::Listing, {FollowStep::ReadList{}});
    default:
      return leave();
  }
}

FollowStep FollowerState::on_result(const tenvora::Result<void>& result, FollowNow now) {
  switch (phase_) {
    case Phase::Resolving:
      if (!result) return reply(result);
      settled_answer_ = tenvora::Result<void>();
      return ask(Phase::Settling, {FollowStep::Settle{}});
    case Phase::ClearingAnswered:
      return reply(tenvora::Result<void>());
    case Phase::TellingGone:
      return leave();
    case Phase::PushingPage:
      // A window full for a moment: the page, still unsent, is pushed again at the next cycle.
      if (!result) return end_cycle(now);
      policy().sent(*page_);
      return after_push();
    case Phase::ClearingGone:
      if (!result) return after_prompt(now);
      policy().forwarded.reset();
      return show_prompt(now);
    case Phase::StoringPrompt:
      if (!result) return after_prompt(now);
      return ask(Phase::SendingPrompt,
                 {FollowStep::Send{prompt_event(settings_.task_id, *prompt_, prompt_expires_at_)}});
    case Phase::SendingPrompt:
      if (result) policy().forwarded = ForwardedPrompt{*prompt_, prompt_expires_at_};
      return after_prompt(now);
    case Phase::Announcing:
      return announced(result, now);
    case Phase::SendingClosing:
      if (!result) return end_cycle(now);
      monitor_->file_sent();
      return next_closing_file(now);
    case Phase::SendingOutcome:
      if (!result) return ask(Phase::ClosePausing, {FollowStep::Pause{}});
      return ask(Phase::LookingAfterOutcome, {FollowStep::Look{}});
    case Phase::SendingList:
    default:
      return leave();
  }
}

FollowStep FollowerState::on_look(const FollowView& view, FollowNow now) {
  switch (phase_) {
    case Phase::Looking:
      return checks(view, now);
    case Phase::LookingForRoom:
      // While its last page still waits in the window, a newer one waits here and goes as it is
      // then.
      if (!view.room) return after_push();
      return ask(
          Phase::PushingPage,
          {FollowStep::Send{
              snapshot_event(*page_, settings_.task_id, settings_.conversation_id, now.ms), true}});
    case Phase::LookingForOwner:
      if (view.owned) {
        // The phone's own task in this conversation shows its prompts and files itself.
        watched_.forwarded.reset();
        turns_.owned(now.ms);
        return announce(now);
      } else {
        starts_ = turns_.cycle(page_->active, messages_changed_, now.ms);
        // One publication from the earlier start finds both the turn's files and the expired
        // ones.
        if (auto again = watched_.unsent.take_expired(now.ms))
          starts_ = {starts_.empty() ? *again : std::min(starts_.front(), *again)};
        next_start_ = 0;
        return begin_prompt();
      }
    case Phase::CloseLooking:
      return close_look(view);
    case Phase::LookingAfterOutcome:
      // Whoever ended the record has told its end already.
      if (!view.record_open) return leave();
      return ask(Phase::EndingRecord, {FollowStep::EndRecord{}});
    default:
      return leave();
  }
}

// The start of a cycle, after the pause.
FollowStep FollowerState::checks(const FollowView& view, FollowNow now) {
  if (!monitor() && !view.current) return leave();
  // The route is gone with its records: nobody is left to tell.
  if (!view.device) return leave();
  const auto away = absence_.judge(view.connected, view.relinking, now.at, settings_.away_limit);
  if (away != RouteAbsence::Verdict::Present) {
    const bool gone =
        away == RouteAbsence::Verdict::Gone && options_of(settings_.kind).ends_when_phone_away;
    return gone ? leave() : end_cycle(now);
  }
  if (monitor()) {
    if (!view.record_open) {
      monitor_->record_ended();
      return end_cycle(now);
    }
    if (!monitor_->spend_cycle()) return end_cycle(now);
  }
  return ask(Phase::ReadingPage, {FollowStep::ReadPage{}});
}

FollowStep FollowerState::end_cycle(FollowNow now) {
  if (monitor() && monitor_->outcome()) return ask(Phase::CloseLooking, {FollowStep::Look{}});
  return begin_round(now);
}

FollowStep FollowerState::on_page(const tenvora::Result<SnapshotPage>& page, FollowNow now) {
  if (phase_ != Phase::ReadingPage) return leave();
  return page_read(page, now);
}

FollowStep FollowerState::page_read(const tenvora::Result<SnapshotPage>& page, FollowNow now) {
  if (!page) {
    // An agent server restarting or stalled is read again at the next cycle; only a
    // conversation deleted on the desktop, or a monitor's agent server silent for long, ends
    // the following.
    if (!conversation_is_gone(page)) {
      if (monitor()) {
        monitor_->page_unreadable(now.at, settings_.unreadable_limit);
        return end_cycle(now);
      }
      // A page that stays unreadable (a history past what can be read, say) ends the watcher
      // quietly: it would hold a place among the live jobs for nothing.
      return watched_.unreadable_for(now.at, settings_.unreadable_limit) ? leave() : end_cycle(now);
    }
    if (monitor()) {
      monitor_->conversation_lost();
      return end_cycle(now);
    }
    protocol::ConversationUnavailable gone{settings_.task_id, settings_.conversation_id,
                                           phone_failure::kConversationNotFound.code, true};
    return ask(Phase::TellingGone, {FollowStep::Send{protocol::EventPayload(std::move(gone))}});
  }
  policy().page_read();
  page_ = *page;
  messages_changed_ = policy().messages_changed(*page);
  if (policy().is_news(*page)) return ask(Phase::LookingForRoom, {FollowStep::Look{}});
  return after_push();
}

FollowStep FollowerState::after_push() {
  if (monitor()) return begin_prompt();
  return ask(Phase::LookingForOwner, {FollowStep::Look{}});
}

// The shown prompt stays while the desktop still waits on it; once it was answered there, it
// leaves the phone (and the record), and the next one is shown. A monitor's prompt is on the
// record before the phone can answer it.
FollowStep FollowerState::begin_prompt() {
  prompt_.reset();
  return ask(Phase::ReadingPrompt, {FollowStep::ReadPrompt{}});
}

FollowStep FollowerState::on_prompt(const tenvora::Result<std::optional<DesktopPendingInbox>>& read,
                                    FollowNow now) {
  if (phase_ != Phase::ReadingPrompt) return leave();
  return prompt_read(read, now);
}

FollowStep FollowerState::prompt_read(
    const tenvora::Result<std::optional<DesktopPendingInbox>>& read, FollowNow now) {
  if (!read) return after_prompt(now);
  prompt_ = *read;
  auto& forwarded = policy().forwarded;
  if (forwarded) {
    if (still_pending(*forwarded, *read)) return after_prompt(now);
    if (monitor()) return ask(Phase::ClearingGone, {FollowStep::ClearPrompt{forwarded->prompt}});
    forwarded.reset();
  }
  return show_prompt(now);
}

FollowStep FollowerState::show_prompt(FollowNow now) {
  if (!prompt_) return after_prompt(now);
  prompt_expires_at_ = now.ms + static_cast<std::uint64_t>(settings_.prompt_expiry.count());
  if (monitor())
    return ask(Phase::StoringPrompt, {FollowStep::StorePrompt{*prompt_, prompt_expires_at_}});
  return ask(Phase::SendingPrompt,
             {FollowStep::Send{prompt_event(settings_.task_id, *prompt_, prompt_expires_at_)}});
}

FollowStep FollowerState::after_prompt(FollowNow now) {
  if (!monitor()) return next_publication(now);
  // The turn's last page goes before its end.
  if (monitor_->is_news(*page_)) return end_cycle(now);
  if (!monitor_->turn_over(*page_)) return end_cycle(now);
  return closing_files(now);
}

FollowStep FollowerState::next_publication(FollowNow now) {
  if (next_start_ < starts_.size())
    return ask(Phase::Publishing, {FollowStep::Publish{starts_[next_start_]}});
  return announce(now);
}

FollowStep FollowerState::on_files(std::vector<PublishedFile> files, FollowNow now) {
  switch (phase_) {
    case Phase::Publishing:
      watched_.unsent.keep(std::move(files), starts_[next_start_++]);
      return next_publication(now);
    case Phase::PublishingClosing:
      monitor_->know_files(std::move(files));
      return closing_files(now);
    case Phase::RepublishingClosing:
      monitor_->add_files(std::move(files));
      return next_closing_file(now);
    default:
      return leave();
  }
}

// A watcher's files published and not yet announced, in order, until a send fails; the rest wait
// for the next cycle.
FollowStep FollowerState::announce(FollowNow now) {
  const auto* next = watched_.unsent.next(now.ms);
  if (next == nullptr) return end_cycle(now);
  announcing_ = *next;
  return ask(Phase::Announcing, {FollowStep::Send{protocol::EventPayload(*announcing_)}});
}

FollowStep FollowerState::announced(const tenvora::Result<void>& sent, FollowNow now) {
  if (!sent && sent.error_kind() != tenvora::ErrorKind::Invalid) return end_cycle(now);
  // An announcement that can never go out is dropped, unless only its offer ran out: that file
  // is published afresh.
  if (sent)
    watched_.unsent.sent(announcing_->artifact_id);
  else if (!offer_expired(*announcing_, now.ms))
    watched_.unsent.drop(announcing_->artifact_id);
  return announce(now);
}

// The monitor's closing files: published once its turn is over, each sent in turn. An
// announcement kept past its expiry would be refused for ever: its file is published again (the
// route's record skips the files whose publication still holds).
FollowStep FollowerState::closing_files(FollowNow now) {
  if (!monitor_->files_known())
    return ask(Phase::PublishingClosing, {FollowStep::Publish{settings_.created_at_ms}});
  if (monitor_->drop_expired(now.ms))
    return ask(Phase::RepublishingClosing, {FollowStep::Publish{settings_.created_at_ms}});
  return next_closing_file(now);
}

FollowStep FollowerState::next_closing_file(FollowNow now) {
  const auto* file = monitor_->next_file();
  if (file == nullptr) return end_cycle(now);
  return ask(Phase::SendingClosing, {FollowStep::Send{protocol::EventPayload(*file)}});
}

// The monitor's outcome until it is queued, then the record's end and a fresh list page.
FollowStep FollowerState::close_look(const FollowView& view) {
  if (!view.device) return leave();
  if (!view.connected) return ask(Phase::ClosePausing, {FollowStep::Pause{}});
  if (!view.record_open) monitor_->record_ended();
  return ask(Phase::SendingOutcome, {FollowStep::Send{*monitor_->outcome()}});
}

FollowStep FollowerState::on_list(const tenvora::Result<ConversationPage>& list, FollowNow now) {
  if (phase_ != Phase::Listing || !list) return leave();
  protocol::ConversationListSnapshot page{
      settings_.task_id, now.ms, list->items_json, list->has_more, list->older_cursor, {}};
  return ask(Phase::SendingList, {FollowStep::Send{protocol::EventPayload(std::move(page))}});
}

}  // namespace tenvora_remote_transport
