/*
 * Drives one followed conversation, either as a watcher or as a monitor of a continued task. A
 * Follower asks its FollowerState for a step, carries it out against the sidecar, the core or the
 * command channel, and hands the result back to get the next one; the state decides and the
 * follower only acts. The two kinds share this loop and differ in their settings, their period and
 * what they look at: a watcher checks its registry entry and a monitor its stored record. The
 * public functions build a follower and run it to its end.
 */
#include "tenvora_remote_transport/conversations/conversation_follower.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/conversations/continue_monitor_state.hpp"
#include "tenvora_remote_transport/conversations/follower_state.hpp"
#include "tenvora_remote_transport/jobs/job_commands.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/link/own_frames.hpp"
#include "tenvora_remote_transport/tasks/task_ends.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;
using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;

// Named rather than anonymous: the entry points' coroutine frames hold a Follower.
namespace following {

// The thin loop around a FollowerState: it carries out one step at a time and reports how it
// went. Whatever a step waits on, the phone's commands are taken meanwhile, so an answer is never
// held back by a slow agent server; the state answers them between its cycles. Once the worker
// that held the command channel has ended, it goes at once, without a word (a monitor's record
// is left to the next worker's recovery).
class Follower {
 public:
  // A watcher.
  Follower(FollowedConversation followed, WatchEntry entry)
      : f_(std::move(followed)),
        commands_(std::move(f_.commands)),
        state_(settings(f_, FollowSettings::Kind::Watcher)),
        period_(f_.timing.snapshot_watch_period),
        entry_(std::move(entry)) {}
  // A monitor.
  Follower(FollowedConversation followed, std::uint64_t created_at_ms,
           std::optional<std::string> messages_before, LiveJobs::Mark live)
      : f_(std::move(followed)),
        commands_(std::move(f_.commands)),
        state_(
            settings(f_, FollowSettings::Kind::Monitor, created_at_ms, std::move(messages_before))),
        period_(f_.timing.conversation_tick),
        monitor_(true),
        created_at_ms_(created_at_ms),
        live_(std::move(live)) {}

  // Ends in three ways: the state asks to leave, the channel is found closed between steps, or it
  // closed during a step, which then gives no next step.
  boost::asio::awaitable<void> run() {
    FollowStep step = state_.start(now());
    while (!std::holds_alternative<FollowStep::Leave>(step.value) && !commands_.closed()) {
      auto carrying = carry_out(std::move(step));
      std::optional<FollowStep> next = co_await std::move(carrying);
      if (!next) co_return;
      step = std::move(*next);
    }
  }

 private:
  // Copies the ids out of the followed conversation, since the follower goes on using its own. The
  // creation time and earlier messages have a meaning for a monitor only; a watcher takes the
  // defaults.
  static FollowSettings settings(const FollowedConversation& f, FollowSettings::Kind kind,
                                 std::uint64_t created_at_ms = 0,
                                 std::optional<std::string> messages_before = std::nullopt) {
    return FollowSettings{kind,
                          f.task_id,
                          f.conversation_id,
                          created_at_ms,
                          f.timing.continue_monitor_cycles,
                          std::move(messages_before),
                          f.timing.prompt_expiry,
                          f.timing.follow_away_limit,
                          f.timing.conversation_unreadable_limit};
  }

  // Two readings for each report: the core's time in milliseconds, as used for stored and sent
  // times, and the timing clock's time point, as used for measuring limits.
  FollowNow now() const { return {f_.core->now_millis(), f_.timing.clock->now()}; }

  // One step carried out; none when the command channel closed while it waited.
  boost::asio::awaitable<std::optional<FollowStep>> carry_out(FollowStep step) {
    using S = FollowStep;
    // The state gets a pointer into `command_`, or null when no command is waiting. The command
    // stays there across later steps, because Settle and Reply both act on it.
    if (std::holds_alternative<S::NextCommand>(step.value)) {
      command_ = commands_.next();
      co_return state_.on_command(command_ ? &*command_ : nullptr, now());
    }
    // Needs a command in `command_`. Whether the claim could be taken is not reported: the state
    // is told the step is done either way.
    if (std::holds_alternative<S::Settle>(step.value)) {
      (void)claim_of(*command_).take();
      co_return state_.on_done(now());
    }
    // Each kind of command must have a `reply` member for this visit to compile. The command is
    // dropped once answered, so a second Reply needs a new NextCommand first.
    if (auto* reply = std::get_if<S::Reply>(&step.value)) {
      std::visit([&](auto& c) { c.reply.send(std::move(reply->answer)); }, command_->value);
      command_.reset();
      co_return state_.on_done(now());
    }
    // The pause goes through the command channel rather than the bare clock. Its length is the
    // watch period for a watcher and the conversation tick for a monitor.
    if (std::holds_alternative<S::Pause>(step.value)) {
      auto pause = commands_.pause(*f_.timing.clock, period_);
      co_await std::move(pause);
      co_return state_.on_done(now());
    }
    // Looking suspends nowhere, so it needs no `meanwhile` around it.
    if (std::holds_alternative<S::Look>(step.value)) co_return state_.on_look(look(), now());
    auto waiting = commands_.meanwhile(wait_on(std::move(step)));
    std::optional<FollowStep> next = co_await std::move(waiting);
    co_return next;
  }

  // The steps that wait on the agent server or the disk.
  boost::asio::awaitable<FollowStep> wait_on(FollowStep step) {
    using S = FollowStep;
    // Failures from the sidecar are not handled here: the result goes to the state as it came, and
    // the state chooses what follows. The steps below do the same.
    if (auto* resolve = std::get_if<S::Resolve>(&step.value)) {
      auto resolving = f_.sidecar.resolve(resolve->answer.item_id, resolve->answer.resolution);
      auto resolved = co_await std::move(resolving);
      co_return state_.on_result(resolved, now());
    }
    if (std::holds_alternative<S::ReadPage>(step.value)) {
      auto reading = f_.sidecar.snapshot(f_.conversation_id);
      auto page = co_await std::move(reading);
      co_return state_.on_page(page, now());
    }
    if (std::holds_alternative<S::ReadPrompt>(step.value)) {
      auto asking = f_.sidecar.pending(f_.conversation_id);
      auto pending = co_await std::move(asking);
      co_return state_.on_prompt(pending, now());
    }
    if (auto* store = std::get_if<S::StorePrompt>(&step.value)) {
      const ContinuationKeys k = keys();
      // The change refers to `k` and to the prompt inside `step`. Both live in this coroutine's
      // frame, which stays until the await below has finished.
      auto storing = change_record([&](std::vector<PersistedRemoteTask>& tasks) {
        return record_forwarded_prompt(tasks, k, store->prompt, store->expires_at);
      });
      auto stored = co_await std::move(storing);
      co_return state_.on_result(stored, now());
    }
    if (auto* clear = std::get_if<S::ClearPrompt>(&step.value)) {
      const ContinuationKeys k = keys();
      // Clearing reports success even when there was no record to clear, so a failure that reaches
      // the state comes from the update itself.
      auto clearing = change_record([&](std::vector<PersistedRemoteTask>& tasks) {
        clear_forwarded_prompt(tasks, k, clear->prompt);
        return tenvora::Result<void>();
      });
      auto cleared = co_await std::move(clearing);
      co_return state_.on_result(cleared, now());
    }
    // The payload is moved out, so this step cannot be sent twice; a retry needs a new Send from
    // the state.
    if (auto* send = std::get_if<S::Send>(&step.value)) {
      auto sending = send_event(std::move(send->payload), send->page);
      auto sent = co_await std::move(sending);
      co_return state_.on_result(sent, now());
    }
    if (auto* publish = std::get_if<S::Publish>(&step.value)) {
      auto publishing = publish_files(publish->start);
      auto files = co_await std::move(publishing);
      co_return state_.on_files(std::move(files), now());
    }
    if (std::holds_alternative<S::EndRecord>(step.value)) {
      // The result is dropped, and the state moves on whether or not the end could be saved.
      auto ending = save_end_prompt_dropped(*f_.core, f_.route_id, f_.session_id, f_.task_id);
      (void)co_await std::move(ending);
      co_return state_.on_done(now());
    }
    if (std::holds_alternative<S::ReadList>(step.value)) {
      auto listing = f_.sidecar.list();
      auto list = co_await std::move(listing);
      co_return state_.on_list(list, now());
    }
    // A step with no branch here ends the follower, so a new kind of step must be added above or
    // in carry_out.
    co_return FollowStep{FollowStep::Leave{}};
  }

  // Lets Settle treat all commands alike: a kind without a `claim` member gives an empty claim.
  // The choice is made at compile time for each kind.
  static CommandClaim claim_of(LocalCommand& command) {
    return std::visit(
        [](auto& c) -> CommandClaim {
          if constexpr (requires { c.claim; })
            return c.claim;
          else
            return {};
        },
        command.value);
  }

  // Gathers in one go what the state needs to judge a cycle. A monitor has no registry entry and
  // therefore counts as current.
  FollowView look() {
    FollowView view;
    view.current = !entry_ || entry_->current();
    view.device = static_cast<bool>(
        f_.core->read_device(f_.route_id, [](const PersistedDevice&) { return true; }));
    view.connected = f_.core->is_connected(f_.route_id);
    view.relinking = f_.wake.relinking();
    // For a monitor, a record that was read but is missing or completed counts as not open. For a
    // watcher, the question is instead whether an uncompleted remote task of this route is running
    // in the conversation.
    if (monitor_) {
      auto record = stored_task(*f_.core, f_.route_id, f_.session_id, f_.task_id);
      // A broken lock says nothing about the record: the cycle goes on.
      view.record_open = !record || (*record && !(*record)->completed);
    } else {
      view.owned = conversation_owned_by_remote_delivery(*f_.core, f_.route_id, f_.conversation_id);
    }
    // False while the last page sent is still waiting in the window, so that pages do not pile up
    // on a slow link.
    view.room = !page_in_window_.full(*f_.core, f_.route_id);
    return view;
  }

  ContinuationKeys keys() const {
    return {f_.route_id, f_.session_id, f_.task_id, f_.conversation_id, created_at_ms_};
  }

  // A page stays in the window, one at a time, until it leaves.
  boost::asio::awaitable<tenvora::Result<void>> send_event(protocol::EventPayload payload,
                                                           bool page) {
    // The send gives back the event's number, which the window tracker needs to tell when that
    // page has left. Only pages that were really queued are tracked; a failed send leaves the
    // window as it was, and other events are not counted.
    auto sending =
        send_numbered_event(*f_.core, f_.route_id, f_.session_id, std::move(payload), f_.wake);
    auto sent = co_await std::move(sending);
    if (!sent) co_return std::move(sent).take_error();
    if (page) page_in_window_.queued(*sent);
    co_return tenvora::Result<void>();
  }

  // The monitor's record, changed and saved; a watcher has none.
  boost::asio::awaitable<tenvora::Result<void>> change_record(
      std::function<tenvora::Result<void>(std::vector<PersistedRemoteTask>&)> change) {
    // `change` is held by reference: it is a parameter of this coroutine and lives until the
    // update awaited below is over.
    tenvora_remote::DeviceChange<void> saved = [&change](PersistedDevice&,
                                                         std::vector<PersistedRemoteTask>& tasks) {
      return change(tasks);
    };
    auto updating = f_.core->update_device(f_.route_id, std::move(saved));
    auto updated = co_await std::move(updating);
    co_return updated;
  }

  // Gives an empty list when no publisher was set. `start` limits the files to those from that
  // time on, which is how files with a lapsed offer are published again.
  boost::asio::awaitable<std::vector<PublishedFile>> publish_files(std::uint64_t start) {
    if (!f_.sidecar.artifacts) co_return std::vector<PublishedFile>();
    // The task id comes before the session id here, the reverse of the order in keys().
    const SidecarTask task{f_.route_id,        f_.task_id,    f_.session_id,
                           f_.conversation_id, std::string(), start};
    auto publishing = f_.sidecar.artifacts(task);
    auto files = co_await std::move(publishing);
    co_return files;
  }

  // The declaration order matters: `commands_`, `state_` and `period_` are all initialized from
  // `f_`, so it must be built before them.
  FollowedConversation f_;
  JobCommands commands_;
  FollowerState state_;
  std::chrono::milliseconds period_;
  // The command being answered.
  std::optional<LocalCommand> command_;
  // Room for a single page at a time.
  OwnFrames page_in_window_{1};
  // A watcher's.
  std::optional<WatchEntry> entry_;
  // A monitor's.
  bool monitor_ = false;
  std::uint64_t created_at_ms_ = 0;
  // Held only so that it lasts as long as the follower does; nothing here reads it.
  std::optional<LiveJobs::Mark> live_;
};

}  // namespace following

using following::Follower;

boost::asio::awaitable<void> watch_conversation(FollowedConversation followed, WatchEntry entry) {
  // Ending drops the follower: its receiver (closing its channel) and its registry entry.
  auto follower = std::make_unique<Follower>(std::move(followed), std::move(entry));
  // The coroutine of run() works on the follower through `this`, so the follower is declared first
  // and outlives it.
  auto running = follower->run();
  co_await std::move(running);
}

// Returns when the follower's loop ends. The outcome goes to the phone and the record through the
// steps, not through this function.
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
