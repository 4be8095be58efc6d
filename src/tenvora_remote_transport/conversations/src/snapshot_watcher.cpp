#include "tenvora_remote_transport/conversations/snapshot_watcher.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <vector>

#include "framework/async/spawn.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/conversations/forwarded_prompt.hpp"
#include "tenvora_remote_transport/conversations/snapshot_watch_rules.hpp"
#include "tenvora_remote_transport/conversations/unsent_files.hpp"
#include "tenvora_remote_transport/jobs/job_commands.hpp"
#include "tenvora_remote_transport/jobs/job_executor.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"
#include "tenvora_remote_transport/sidecar/snapshot_event.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;

namespace {

// What one watcher carries from cycle to cycle.
struct WatchState {
  std::optional<SnapshotPage> last;
  std::optional<ForwardedPrompt> forwarded;
  TurnPublishing turns;
  UnsentFiles unsent;
};

boost::asio::awaitable<tenvora::Result<void>> send(SnapshotWatcher& w,
                                                   protocol::EventPayload payload) {
  auto sending = send_event(*w.core, w.route_id, w.session_id, std::move(payload), w.wake);
  auto sent = co_await std::move(sending);
  co_return sent;
}

boost::asio::awaitable<tenvora::Result<void>> resolve(SnapshotWatcher& w, InboxAnswer answer) {
  auto resolving =
      desktop_resolve_inbox(w.core->config(), std::move(answer.item_id),
                            std::move(answer.resolution), w.timing.sidecar_request_limit);
  auto resolved = co_await std::move(resolving);
  co_return resolved;
}

// An answer taken back by its sender is left alone; any other gets its reply.
boost::asio::awaitable<void> handle(SnapshotWatcher& w, WatchState& state, LocalCommand command) {
  if (auto* interrupt = std::get_if<LocalCommand::Interrupt>(&command.value)) {
    interrupt->reply.send(tenvora::fail(tenvora::ErrorKind::Refused, kDesktopOwnedStop));
    co_return;
  }
  tenvora::Result<InboxAnswer> answer = tenvora::fail(kInteractionMismatch);
  LocalCommand::Reply* reply = nullptr;
  if (auto* approval = std::get_if<LocalCommand::Approval>(&command.value)) {
    if (!approval->claim.take()) co_return;
    answer = approval_answer(state.forwarded, approval->approval_id, approval->decision);
    reply = &approval->reply;
  } else {
    auto& interaction = std::get<LocalCommand::Interaction>(command.value);
    if (!interaction.claim.take()) co_return;
    answer = interaction_answer(state.forwarded, interaction.request_id, interaction.response);
    reply = &interaction.reply;
  }
  if (!answer) {
    reply->send(std::move(answer).take_error());
    co_return;
  }
  auto resolving = resolve(w, std::move(*answer));
  auto resolved = co_await std::move(resolving);
  // A failed resolution keeps the prompt shown, so the phone may answer it again.
  if (resolved) state.forwarded.reset();
  reply->send(std::move(resolved));
}

// Nobody answered from the phone in time: the prompt is no longer shown there, and stays pending
// on the desktop for its own user.
void expire(SnapshotWatcher& w, WatchState& state) {
  if (state.forwarded && prompt_lapsed(*state.forwarded, w.core->now_millis()))
    state.forwarded.reset();
}

boost::asio::awaitable<void> take_commands(SnapshotWatcher& w, WatchState& state,
                                           JobCommands& commands) {
  for (;;) {
    auto next = commands.next();
    if (!next) co_return;
    auto handling = handle(w, state, std::move(*next));
    co_await std::move(handling);
  }
}

// A shown prompt answered at the desktop is forgotten, so the next one reaches the phone.
boost::asio::awaitable<void> forward_prompt(SnapshotWatcher& w, WatchState& state) {
  auto reading =
      desktop_pending_inbox(w.core->config(), w.conversation_id, w.timing.sidecar_request_limit);
  auto pending = co_await std::move(reading);
  if (!pending) co_return;
  if (state.forwarded && still_pending(*state.forwarded, *pending)) co_return;
  state.forwarded.reset();
  if (!pending->has_value()) co_return;
  const std::uint64_t expires_at =
      w.core->now_millis() + static_cast<std::uint64_t>(w.timing.prompt_expiry.count());
  auto event = prompt_event(w.request_id, **pending, expires_at);
  auto sending = send(w, std::move(event));
  auto sent = co_await std::move(sending);
  if (sent) state.forwarded = ForwardedPrompt{std::move(**pending), expires_at};
}

boost::asio::awaitable<void> publish(SnapshotWatcher& w, WatchState& state, std::uint64_t start) {
  if (!w.artifacts) co_return;
  const SidecarTask task{w.route_id,        w.request_id,  w.session_id,
                         w.conversation_id, std::string(), start};
  auto publishing = w.artifacts(task);
  auto created = co_await std::move(publishing);
  state.unsent.keep(std::move(created), start);
}

// The files published and not yet announced, in order, until a send fails; the rest wait for
// the next cycle.
boost::asio::awaitable<void> announce(SnapshotWatcher& w, WatchState& state) {
  while (const auto* next = state.unsent.next(w.core->now_millis())) {
    protocol::ArtifactCreated file = *next;
    const std::string artifact_id = file.artifact_id;
    auto sending = send(w, protocol::EventPayload(file));
    auto sent = co_await std::move(sending);
    if (!sent && sent.error_kind() != tenvora::ErrorKind::Invalid) co_return;
    // An announcement that can never go out is dropped, unless only its offer ran out: that file
    // is published afresh.
    if (sent || !offer_expired(file, w.core->now_millis())) state.unsent.sent(artifact_id);
  }
}

// One cycle after the pause; false once the watcher is to end.
boost::asio::awaitable<bool> look(SnapshotWatcher& w, const ConversationWatchers::Watch& watch,
                                  WatchState& state) {
  if (!w.registry->current({w.route_id, w.session_id}, watch)) co_return false;
  if (!w.core->device(w.route_id)) co_return false;
  if (!w.core->is_connected(w.route_id)) co_return false;

  auto reading = desktop_conversation_snapshot_page(w.core->config(), w.conversation_id,
                                                    std::string(), w.timing.sidecar_request_limit);
  auto page = co_await std::move(reading);
  if (!page) {
    // An agent server restarting or stalled is read again at the next cycle; only a conversation
    // deleted on the desktop ends the watcher, and the phone is told it is gone.
    if (!conversation_is_gone(page)) co_return true;
    protocol::ConversationUnavailable gone{w.request_id, w.conversation_id,
                                           "conversation_not_found", true};
    auto telling = send(w, std::move(gone));
    (void)co_await std::move(telling);
    co_return false;
  }

  const bool messages_changed = state.last && state.last->page.items_json != page->page.items_json;
  if (page_differs(state.last, *page)) {
    auto snapshot = snapshot_event(*page, w.request_id, w.conversation_id, w.core->now_millis());
    auto pushing = send(w, std::move(snapshot));
    auto pushed = co_await std::move(pushing);
    // A window full for a moment: the page, still unsent, is pushed again at the next cycle.
    if (!pushed) co_return true;
    state.last = *page;
  }

  if (conversation_owned_by_remote_delivery(*w.core, w.route_id, w.conversation_id)) {
    // The phone's own task in this conversation shows its prompts and files itself.
    state.forwarded.reset();
    state.turns.owned(w.core->now_millis());
    auto announcing = announce(w, state);
    co_await std::move(announcing);
    co_return true;
  }

  auto starts = state.turns.cycle(page->active, messages_changed, w.core->now_millis());
  // One publication from the earlier start finds both the turn's files and the expired ones.
  if (auto again = state.unsent.take_expired(w.core->now_millis()))
    starts = {starts.empty() ? *again : std::min(starts.front(), *again)};
  auto forwarding = forward_prompt(w, state);
  co_await std::move(forwarding);
  for (const std::uint64_t start : starts) {
    auto publishing = publish(w, state, start);
    co_await std::move(publishing);
  }
  auto announcing = announce(w, state);
  co_await std::move(announcing);
  co_return true;
}

}  // namespace

boost::asio::awaitable<void> snapshot_watcher_task(SnapshotWatcher watcher,
                                                   ConversationWatchers::Watch watch) {
  SnapshotWatcher& w = watcher;
  WatchState state;
  JobCommands commands(std::move(w.commands));
  for (;;) {
    expire(w, state);
    auto commanding = take_commands(w, state, commands);
    co_await std::move(commanding);
    auto pause = commands.pause(*w.timing.clock, w.timing.snapshot_watch_period);
    co_await std::move(pause);
    // The worker that started it has ended: the watcher goes at once, without a word.
    if (commands.closed()) break;
    auto looking = look(w, watch, state);
    const bool going_on = co_await std::move(looking);
    if (!going_on) break;
  }
  // A prompt still shown stays pending on the desktop, where it can be answered.
  w.registry->forget({w.route_id, w.session_id}, watch);
}

bool spawn_conversation_snapshot_watcher(const boost::asio::any_io_executor& runtime,
                                         SnapshotWatcher watcher) {
  auto watch = watcher.registry->record({watcher.route_id, watcher.session_id},
                                        watcher.conversation_id, watcher.request_id);
  if (!watch) return false;
  auto body = snapshot_watcher_task(std::move(watcher), std::move(*watch));
  fw::spawn(runtime_of(runtime), std::move(body), "conversation watcher");
  return true;
}

}  // namespace tenvora_remote_transport
