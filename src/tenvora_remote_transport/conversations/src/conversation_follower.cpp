#include "tenvora_remote_transport/conversations/conversation_follower.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/conversations/continue_monitor_state.hpp"
#include "tenvora_remote_transport/conversations/follow_policy.hpp"
#include "tenvora_remote_transport/conversations/forwarded_prompt.hpp"
#include "tenvora_remote_transport/conversations/route_absence.hpp"
#include "tenvora_remote_transport/jobs/job_commands.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/link/own_frames.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"
#include "tenvora_remote_transport/sidecar/snapshot_event.hpp"
#include "tenvora_remote_transport/tasks/phone_failures.hpp"
#include "tenvora_remote_transport/tasks/task_ends.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;
using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;

// Named rather than anonymous: the entry points' coroutine frames hold a Follower.
namespace following {

// What sets a watcher apart from a monitor, beside the record the monitor owns.
struct FollowOptions {
  // The answer to the phone's stop: the conversation is the desktop's to stop.
  const char* stop_refusal;
  // The phone's copy of a prompt lapses at its expiry (a monitor keeps it for the record).
  bool prompts_lapse;
  // The phone gone for good ends it (a monitor waits for the phone).
  bool ends_when_phone_away;
  std::chrono::milliseconds TransportTiming::*period;
};

constexpr FollowOptions kWatcher{kDesktopOwnedStop, true, true,
                                 &TransportTiming::snapshot_watch_period};
constexpr FollowOptions kMonitor{kContinuationInterruptRefused, false, false,
                                 &TransportTiming::conversation_tick};

enum class Step { GoOn, End };

class Follower {
 public:
  // A watcher.
  Follower(FollowedConversation followed, WatchEntry entry)
      : f_(std::move(followed)),
        options_(kWatcher),
        commands_(std::move(f_.commands)),
        entry_(std::move(entry)) {}
  // A monitor.
  Follower(FollowedConversation followed, std::uint64_t created_at_ms,
           std::optional<std::string> messages_before, LiveJobs::Mark live)
      : f_(std::move(followed)),
        options_(kMonitor),
        commands_(std::move(f_.commands)),
        monitor_(std::in_place, f_.task_id, f_.timing.continue_monitor_cycles,
                 std::move(messages_before)),
        created_at_ms_(created_at_ms),
        live_(std::move(live)) {}

  // Whatever it waits on, the phone's commands are taken meanwhile, so an answer is never held
  // back by a slow agent server; they are answered between the steps.
  boost::asio::awaitable<void> run() {
    for (;;) {
      if (options_.prompts_lapse) lapse_prompt();
      auto answering = commands_.meanwhile(answer_commands());
      co_await std::move(answering);
      auto pause = commands_.pause(*f_.timing.clock, f_.timing.*options_.period);
      co_await std::move(pause);
      // The worker that held it has ended: it goes at once, without a word (a monitor's record
      // is left to the next worker's recovery).
      if (commands_.closed()) co_return;
      auto cycling = commands_.meanwhile(cycle());
      const std::optional<Step> step = co_await std::move(cycling);
      if (step == Step::End || commands_.closed()) co_return;
      if (monitor_ && monitor_->outcome()) break;
    }
    auto closing = commands_.meanwhile(close());
    co_await std::move(closing);
  }

 private:
  FollowPolicy& policy() { return monitor_ ? *monitor_ : watched_; }
  std::uint64_t now() const { return f_.core->now_millis(); }
  ContinuationKeys keys() const {
    return {f_.route_id, f_.session_id, f_.task_id, f_.conversation_id, created_at_ms_};
  }

  boost::asio::awaitable<tenvora::Result<void>> send(protocol::EventPayload payload) {
    auto sending = send_numbered(std::move(payload));
    auto sent = co_await std::move(sending);
    if (!sent) co_return std::move(sent).take_error();
    co_return tenvora::Result<void>();
  }

  boost::asio::awaitable<tenvora::Result<std::uint64_t>> send_numbered(
      protocol::EventPayload payload) {
    // Once the worker is gone, nothing more is said.
    if (commands_.closed()) co_return tenvora::fail(tenvora::ErrorKind::Closed, "closed");
    auto sending =
        send_numbered_event(*f_.core, f_.route_id, f_.session_id, std::move(payload), f_.wake);
    auto sent = co_await std::move(sending);
    co_return sent;
  }

  // The monitor's record, changed and saved; a watcher has none.
  boost::asio::awaitable<tenvora::Result<void>> change_record(
      std::function<tenvora::Result<void>(std::vector<PersistedRemoteTask>&)> change) {
    if (!monitor_) co_return tenvora::Result<void>();
    tenvora_remote::DeviceChange<void> saved = [&change](PersistedDevice&,
                                                         std::vector<PersistedRemoteTask>& tasks) {
      return change(tasks);
    };
    auto updating = f_.core->update_device(f_.route_id, std::move(saved));
    auto updated = co_await std::move(updating);
    co_return updated;
  }

  boost::asio::awaitable<tenvora::Result<void>> clear_prompt(const DesktopPendingInbox& prompt) {
    const ContinuationKeys k = keys();
    auto clearing = change_record([&](std::vector<PersistedRemoteTask>& tasks) {
      clear_forwarded_prompt(tasks, k, prompt);
      return tenvora::Result<void>();
    });
    auto cleared = co_await std::move(clearing);
    co_return cleared;
  }

  bool record_open() {
    auto record = stored_task(*f_.core, f_.route_id, f_.session_id, f_.task_id);
    // A broken lock says nothing about the record: the cycle goes on.
    if (!record) return true;
    return *record && !(*record)->completed;
  }

  // Nobody answered from the phone in time: the prompt is no longer shown there, and stays
  // pending on the desktop for its own user.
  void lapse_prompt() {
    auto& forwarded = policy().forwarded;
    if (forwarded && prompt_lapsed(*forwarded, now())) forwarded.reset();
  }

  boost::asio::awaitable<void> answer_commands() {
    for (;;) {
      auto next = commands_.next();
      if (!next) co_return;
      auto answering = answer(std::move(*next));
      co_await std::move(answering);
    }
  }

  // Every command kept was held for this job and gets its reply. An answer resolved at the
  // desktop leaves the phone (and the record) and is taken as acted on; one whose resolution
  // failed stays shown and is not taken, so its sender releases it for the phone to answer again.
  boost::asio::awaitable<void> answer(LocalCommand command) {
    if (auto* interrupt = std::get_if<LocalCommand::Interrupt>(&command.value)) {
      interrupt->reply.send(tenvora::fail(tenvora::ErrorKind::Refused, options_.stop_refusal));
      co_return;
    }
    LocalCommand::Reply* reply =
        std::visit([](auto& c) -> LocalCommand::Reply* { return &c.reply; }, command.value);
    CommandClaim claim = std::visit(
        [](auto& c) -> CommandClaim {
          if constexpr (requires { c.claim; })
            return c.claim;
          else
            return {};
        },
        command.value);
    auto& forwarded = policy().forwarded;
    auto answer = forwarded_answer(forwarded, command);
    if (!answer) {
      // Settled: it answers no prompt shown, however often it comes.
      (void)claim.take();
      reply->send(std::move(answer).take_error());
      co_return;
    }
    const DesktopPendingInbox prompt = forwarded->prompt;
    auto resolving = f_.sidecar.resolve(answer->item_id, answer->resolution);
    auto resolved = co_await std::move(resolving);
    if (!resolved) {
      reply->send(std::move(resolved).take_error());
      co_return;
    }
    // Acted on: the prompt leaves the record even when its sender stopped waiting and released
    // it (that release was saved before this clearing).
    (void)claim.take();
    forwarded.reset();
    auto clearing = clear_prompt(prompt);
    (void)co_await std::move(clearing);
    reply->send(tenvora::Result<void>());
  }

  // The shown prompt stays while the desktop still waits on it; once it was answered there, it
  // leaves the phone (and the record), and the next one is shown. A monitor's prompt is on the
  // record before the phone can answer it.
  boost::asio::awaitable<void> forward_prompt() {
    auto asking = f_.sidecar.pending(f_.conversation_id);
    auto pending = co_await std::move(asking);
    if (!pending) co_return;
    auto& forwarded = policy().forwarded;
    if (forwarded) {
      if (still_pending(*forwarded, *pending)) co_return;
      const DesktopPendingInbox gone = forwarded->prompt;
      auto clearing = clear_prompt(gone);
      auto cleared = co_await std::move(clearing);
      if (!cleared) co_return;
      forwarded.reset();
    }
    if (!pending->has_value()) co_return;
    const DesktopPendingInbox prompt = std::move(**pending);
    const std::uint64_t expires_at =
        now() + static_cast<std::uint64_t>(f_.timing.prompt_expiry.count());
    const ContinuationKeys k = keys();
    auto storing = change_record([&](std::vector<PersistedRemoteTask>& tasks) {
      return record_forwarded_prompt(tasks, k, prompt, expires_at);
    });
    auto stored = co_await std::move(storing);
    if (!stored) co_return;
    auto sending = send(prompt_event(f_.task_id, prompt, expires_at));
    auto sent = co_await std::move(sending);
    if (sent) forwarded = ForwardedPrompt{prompt, expires_at};
  }

  boost::asio::awaitable<std::vector<PublishedFile>> publish(std::uint64_t start) {
    if (!f_.sidecar.artifacts) co_return std::vector<PublishedFile>();
    const SidecarTask task{f_.route_id,        f_.task_id,    f_.session_id,
                           f_.conversation_id, std::string(), start};
    auto publishing = f_.sidecar.artifacts(task);
    auto files = co_await std::move(publishing);
    co_return files;
  }

  // One cycle after the pause.
  boost::asio::awaitable<Step> cycle() {
    if (entry_ && !entry_->current()) co_return Step::End;
    // The route is gone with its records: nobody is left to tell.
    if (!f_.core->device(f_.route_id)) co_return Step::End;
    const auto away = absence_.judge(f_.core->is_connected(f_.route_id), f_.wake.relinking(),
                                     f_.timing.clock->now(), f_.timing.follow_away_limit);
    if (away != RouteAbsence::Verdict::Present) {
      const bool gone = away == RouteAbsence::Verdict::Gone && options_.ends_when_phone_away;
      co_return gone ? Step::End : Step::GoOn;
    }
    if (monitor_) {
      if (!record_open()) {
        monitor_->record_ended();
        co_return Step::GoOn;
      }
      if (!monitor_->spend_cycle()) co_return Step::GoOn;
    }

    auto reading = f_.sidecar.snapshot(f_.conversation_id);
    auto page = co_await std::move(reading);
    if (!page) {
      // An agent server restarting or stalled is read again at the next cycle; only a
      // conversation deleted on the desktop, or a monitor's agent server silent for long, ends
      // the following.
      if (!conversation_is_gone(page)) {
        const auto now = f_.timing.clock->now();
        const auto limit = f_.timing.conversation_unreadable_limit;
        if (monitor_) {
          monitor_->page_unreadable(now, limit);
          co_return Step::GoOn;
        }
        // A page that stays unreadable (a history past what can be read, say) ends the
        // watcher quietly: it would hold a place among the live jobs for nothing.
        co_return watched_.unreadable_for(now, limit) ? Step::End : Step::GoOn;
      }
      if (monitor_) {
        monitor_->conversation_lost();
        co_return Step::GoOn;
      }
      protocol::ConversationUnavailable gone{f_.task_id, f_.conversation_id,
                                             phone_failure::kConversationNotFound.code, true};
      auto telling = send(std::move(gone));
      (void)co_await std::move(telling);
      co_return Step::End;
    }

    policy().page_read();
    const bool messages_changed = policy().messages_changed(*page);
    // While its last page still waits in the window, a newer one waits here and goes as it
    // is then.
    if (policy().is_news(*page) && !page_in_window_.full(*f_.core, f_.route_id)) {
      auto snapshot = snapshot_event(*page, f_.task_id, f_.conversation_id, now());
      auto pushing = send_numbered(protocol::EventPayload(std::move(snapshot)));
      auto pushed = co_await std::move(pushing);
      // A window full for a moment: the page, still unsent, is pushed again at the next cycle.
      if (!pushed) co_return Step::GoOn;
      page_in_window_.queued(*pushed);
      policy().sent(*page);
    }

    if (monitor_) {
      auto forwarding = forward_prompt();
      co_await std::move(forwarding);
      // The turn's last page goes before its end.
      if (policy().is_news(*page)) co_return Step::GoOn;
      if (!monitor_->turn_over(*page)) co_return Step::GoOn;
      auto closing = send_closing_files();
      co_await std::move(closing);
      co_return Step::GoOn;
    }

    if (conversation_owned_by_remote_delivery(*f_.core, f_.route_id, f_.conversation_id)) {
      // The phone's own task in this conversation shows its prompts and files itself.
      policy().forwarded.reset();
      turns_.owned(now());
      auto announcing = announce();
      co_await std::move(announcing);
      co_return Step::GoOn;
    }
    auto starts = turns_.cycle(page->active, messages_changed, now());
    // One publication from the earlier start finds both the turn's files and the expired ones.
    if (auto again = policy().unsent.take_expired(now()))
      starts = {starts.empty() ? *again : std::min(starts.front(), *again)};
    auto forwarding = forward_prompt();
    co_await std::move(forwarding);
    for (const std::uint64_t start : starts) {
      auto publishing = publish(start);
      auto files = co_await std::move(publishing);
      policy().unsent.keep(std::move(files), start);
    }
    auto announcing = announce();
    co_await std::move(announcing);
    co_return Step::GoOn;
  }

  // A watcher's files published and not yet announced, in order, until a send fails; the rest
  // wait for the next cycle.
  boost::asio::awaitable<void> announce() {
    auto& unsent = policy().unsent;
    while (const auto* next = unsent.next(now())) {
      protocol::ArtifactCreated file = *next;
      const std::string artifact_id = file.artifact_id;
      auto sending = send(protocol::EventPayload(file));
      auto sent = co_await std::move(sending);
      if (!sent && sent.error_kind() != tenvora::ErrorKind::Invalid) co_return;
      // An announcement that can never go out is dropped, unless only its offer ran out: that
      // file is published afresh.
      if (sent)
        unsent.sent(artifact_id);
      else if (!offer_expired(file, now()))
        unsent.drop(artifact_id);
    }
  }

  // The monitor's closing files: published once its turn is over, each sent in turn.
  boost::asio::awaitable<void> send_closing_files() {
    if (!monitor_->files_known()) {
      auto publishing = publish(created_at_ms_);
      auto files = co_await std::move(publishing);
      monitor_->know_files(std::move(files));
    }
    // An announcement kept past its expiry would be refused for ever: its file is published
    // again (the route's record skips the files whose publication still holds).
    if (monitor_->drop_expired(now())) {
      auto publishing = publish(created_at_ms_);
      auto files = co_await std::move(publishing);
      monitor_->add_files(std::move(files));
    }
    while (const auto* file = monitor_->next_file()) {
      auto sending = send(protocol::EventPayload(*file));
      auto sent = co_await std::move(sending);
      if (!sent) co_return;
      monitor_->file_sent();
    }
  }

  // The monitor's outcome until it is queued, then the record's end and a fresh list page.
  boost::asio::awaitable<void> close() {
    for (;;) {
      if (!f_.core->device(f_.route_id)) co_return;
      if (f_.core->is_connected(f_.route_id)) {
        if (!record_open()) monitor_->record_ended();
        auto sending = send(*monitor_->outcome());
        auto sent = co_await std::move(sending);
        if (sent) break;
      }
      auto pause = commands_.pause(*f_.timing.clock, f_.timing.*options_.period);
      co_await std::move(pause);
      if (commands_.closed()) co_return;
    }
    // Whoever ended the record has told its end already.
    if (!record_open()) co_return;
    auto ending = save_end_prompt_dropped(*f_.core, f_.route_id, f_.session_id, f_.task_id);
    (void)co_await std::move(ending);
    auto listing = f_.sidecar.list();
    auto list = co_await std::move(listing);
    if (!list) co_return;
    protocol::ConversationListSnapshot page{
        f_.task_id, now(), list->items_json, list->has_more, list->older_cursor, std::string()};
    auto sending = send(protocol::EventPayload(std::move(page)));
    (void)co_await std::move(sending);
  }

  FollowedConversation f_;
  const FollowOptions& options_;
  JobCommands commands_;
  OwnFrames page_in_window_{1};
  RouteAbsence absence_;
  // A watcher's.
  std::optional<WatchEntry> entry_;
  FollowPolicy watched_;
  TurnPublishing turns_;
  // A monitor's.
  std::optional<ContinueMonitorState> monitor_;
  std::uint64_t created_at_ms_ = 0;
  std::optional<LiveJobs::Mark> live_;
};

}  // namespace following

using following::Follower;

boost::asio::awaitable<void> watch_conversation(FollowedConversation followed, WatchEntry entry) {
  // Ending drops the follower: its receiver (closing its channel) and its registry entry.
  auto follower = std::make_unique<Follower>(std::move(followed), std::move(entry));
  auto running = follower->run();
  co_await std::move(running);
}

boost::asio::awaitable<void> monitor_conversation(FollowedConversation followed,
                                                  std::uint64_t created_at_ms,
                                                  std::optional<std::string> messages_before,
                                                  LiveJobs::Mark live) {
  // Ending drops the follower: its receiver (closing its channel) and its live-job mark.
  auto follower = std::make_unique<Follower>(std::move(followed), created_at_ms,
                                             std::move(messages_before), std::move(live));
  auto running = follower->run();
  co_await std::move(running);
}

}  // namespace tenvora_remote_transport
