#include "tenvora_remote_transport/conversations/continue_monitor.hpp"
#include "framework/async/spawn.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/conversations/forwarded_prompt.hpp"
#include "tenvora_remote_transport/jobs/job_commands.hpp"
#include "tenvora_remote_transport/jobs/task_ends.hpp"
#include "tenvora_remote_transport/link/core_calls.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/link/task_records.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"
#include "tenvora_remote_transport/sidecar/snapshot_event.hpp"

namespace tenvora_remote_transport {

using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;
namespace protocol = tenvora_remote::protocol;

namespace {

class Monitor {
 public:
  explicit Monitor(ContinueMonitor job)
      : job_(std::move(job)),
        commands_(std::move(job_.commands)),
        state_(job_.keys.task_id, job_.timing.continue_monitor_cycles, job_.messages_before) {}

  boost::asio::awaitable<void> run() {
    for (;;) {
      auto answering = answer_commands();
      co_await std::move(answering);
      auto pause = commands_.pause(*job_.timing.clock, job_.timing.conversation_tick);
      co_await std::move(pause);
      // The worker that held this task has ended: its successor's recovery reports the record.
      if (commands_.closed()) co_return;
      // The route is gone with its records: nobody is left to tell.
      if (!job_.core->device(keys().route_id)) co_return;
      if (!job_.core->is_connected(keys().route_id)) continue;
      auto cycling = cycle();
      co_await std::move(cycling);
      if (commands_.closed()) co_return;
      if (state_.outcome()) break;
    }
    auto closing = close();
    co_await std::move(closing);
  }

 private:
  const ContinuationKeys& keys() const { return job_.keys; }

  boost::asio::awaitable<tenvora::Result<void>> send(protocol::EventPayload payload) {
    // Once the worker is gone, nothing more is said for this task.
    if (commands_.closed()) co_return tenvora::fail(tenvora::ErrorKind::Closed, "closed");
    auto sending =
        send_event(*job_.core, keys().route_id, keys().session_id, std::move(payload), job_.wake);
    auto sent = co_await std::move(sending);
    co_return sent;
  }

  boost::asio::awaitable<void> answer_commands() {
    for (;;) {
      auto next = commands_.next();
      if (!next) co_return;
      auto answering = answer(std::move(*next));
      co_await std::move(answering);
    }
  }

  boost::asio::awaitable<void> answer(LocalCommand command) {
    LocalCommand::Reply* reply = nullptr;
    if (auto* interrupt = std::get_if<LocalCommand::Interrupt>(&command.value)) {
      reply = &interrupt->reply;
    } else if (auto* approval = std::get_if<LocalCommand::Approval>(&command.value)) {
      // Withdrawn by its sender before it came here: never acted on.
      if (!approval->claim.take()) co_return;
      reply = &approval->reply;
    } else {
      auto& interaction = std::get<LocalCommand::Interaction>(command.value);
      if (!interaction.claim.take()) co_return;
      reply = &interaction.reply;
    }
    auto answer = forwarded_answer(state_.forwarded, command);
    if (!answer) {
      reply->send(std::move(answer).take_error());
      co_return;
    }
    const DesktopPendingInbox prompt = state_.forwarded->prompt;
    auto resolving = job_.sidecar.resolve(answer->item_id, answer->resolution);
    auto resolved = co_await std::move(resolving);
    if (!resolved) {
      reply->send(std::move(resolved).take_error());
      co_return;
    }
    state_.forwarded.reset();
    tenvora_remote::DeviceChange<void> clear =
        [&](PersistedDevice&, std::vector<PersistedRemoteTask>& tasks) -> tenvora::Result<void> {
      clear_forwarded_prompt(tasks, keys(), prompt);
      return {};
    };
    auto clearing = job_.core->update_device(keys().route_id, std::move(clear));
    (void)co_await std::move(clearing);
    reply->send(tenvora::Result<void>());
  }

  // One connected cycle: the page, the prompt, and once the turn is over its files.
  boost::asio::awaitable<void> cycle() {
    if (!record_open()) {
      state_.record_ended();
      co_return;
    }
    if (!state_.spend_cycle()) co_return;
    auto reading = job_.sidecar.snapshot(keys().conversation_id);
    auto page = co_await std::move(reading);
    if (!page) {
      // A passing failure costs this cycle only; a conversation deleted on the desktop ends it.
      if (conversation_is_gone(page)) state_.conversation_lost();
      co_return;
    }
    if (state_.is_news(*page)) {
      auto snapshot =
          snapshot_event(*page, keys().task_id, keys().conversation_id, job_.core->now_millis());
      auto pushing = send(protocol::EventPayload(std::move(snapshot)));
      auto pushed = co_await std::move(pushing);
      if (!pushed) co_return;
      state_.sent(*page);
    }
    auto forwarding = forward_prompt();
    co_await std::move(forwarding);
    if (!state_.turn_over(*page)) co_return;
    auto completing = send_files();
    co_await std::move(completing);
  }

  bool record_open() {
    auto record = stored_task(*job_.core, keys().route_id, keys().session_id, keys().task_id);
    // A broken lock says nothing about the record: the cycle goes on.
    if (!record) return true;
    return *record && !(*record)->completed;
  }

  // The shown prompt stays while the desktop still waits on it; once it was answered there, it
  // leaves the phone and the record, and the next one is shown.
  boost::asio::awaitable<void> forward_prompt() {
    auto asking = job_.sidecar.pending(keys().conversation_id);
    auto pending = co_await std::move(asking);
    if (!pending) co_return;
    if (state_.forwarded) {
      if (still_pending(*state_.forwarded, *pending)) co_return;
      const DesktopPendingInbox gone = state_.forwarded->prompt;
      tenvora_remote::DeviceChange<void> clear =
          [&](PersistedDevice&, std::vector<PersistedRemoteTask>& tasks) -> tenvora::Result<void> {
        clear_forwarded_prompt(tasks, keys(), gone);
        return {};
      };
      auto clearing = job_.core->update_device(keys().route_id, std::move(clear));
      auto cleared = co_await std::move(clearing);
      if (!cleared) co_return;
      state_.forwarded.reset();
    }
    if (!pending->has_value()) co_return;
    const DesktopPendingInbox prompt = std::move(**pending);
    const std::uint64_t expires_at =
        job_.core->now_millis() + static_cast<std::uint64_t>(job_.timing.prompt_expiry.count());
    // On the record before the phone can answer it.
    tenvora_remote::DeviceChange<void> store = [&](PersistedDevice&,
                                                   std::vector<PersistedRemoteTask>& tasks) {
      return record_forwarded_prompt(tasks, keys(), prompt, expires_at);
    };
    auto storing = job_.core->update_device(keys().route_id, std::move(store));
    auto stored = co_await std::move(storing);
    if (!stored) co_return;
    auto sending = send(prompt_event(keys().task_id, prompt, expires_at));
    auto sent = co_await std::move(sending);
    if (sent) state_.forwarded = ForwardedPrompt{prompt, expires_at};
  }

  boost::asio::awaitable<std::vector<protocol::ArtifactCreated>> publish() {
    if (!job_.sidecar.artifacts) co_return std::vector<protocol::ArtifactCreated>();
    const SidecarTask task{keys().route_id,        keys().task_id, keys().session_id,
                           keys().conversation_id, std::string(),  keys().created_at_ms};
    auto publishing = job_.sidecar.artifacts(task);
    auto files = co_await std::move(publishing);
    co_return files;
  }

  boost::asio::awaitable<void> send_files() {
    if (!state_.files_known()) {
      auto publishing = publish();
      auto files = co_await std::move(publishing);
      state_.know_files(std::move(files));
    }
    // An announcement kept past its expiry would be refused for ever: its file is published
    // again (the route's record skips the files whose publication still holds).
    if (state_.drop_expired(job_.core->now_millis())) {
      auto publishing = publish();
      auto files = co_await std::move(publishing);
      state_.add_files(std::move(files));
    }
    while (const auto* file = state_.next_file()) {
      auto sending = send(protocol::EventPayload(*file));
      auto sent = co_await std::move(sending);
      if (!sent) co_return;
      state_.file_sent();
    }
  }

  // The outcome until it is queued, then the record's end and a fresh list page.
  boost::asio::awaitable<void> close() {
    for (;;) {
      if (!job_.core->device(keys().route_id)) co_return;
      if (job_.core->is_connected(keys().route_id)) {
        if (!record_open()) state_.record_ended();
        auto sending = send(*state_.outcome());
        auto sent = co_await std::move(sending);
        if (sent) break;
      }
      auto pause = commands_.pause(*job_.timing.clock, job_.timing.conversation_tick);
      co_await std::move(pause);
      if (commands_.closed()) co_return;
    }
    // Whoever ended the record has told its end already.
    if (!record_open()) co_return;
    auto ending =
        terminalize_remote_task(*job_.core, keys().route_id, keys().session_id, keys().task_id);
    (void)co_await std::move(ending);
    auto listing = job_.sidecar.list();
    auto list = co_await std::move(listing);
    if (!list) co_return;
    protocol::ConversationListSnapshot page{keys().task_id,     job_.core->now_millis(),
                                            list->items_json,   list->has_more,
                                            list->older_cursor, std::string()};
    auto sending = send(protocol::EventPayload(std::move(page)));
    (void)co_await std::move(sending);
  }

  ContinueMonitor job_;
  JobCommands commands_;
  ContinueMonitorState state_;
};

boost::asio::awaitable<void> run_monitor(ContinueMonitor job) {
  // Dropping the monitor at the end drops its receiver, which closes its channel.
  auto monitor = std::make_unique<Monitor>(std::move(job));
  auto running = monitor->run();
  co_await std::move(running);
}

}  // namespace

void spawn_conversation_continue_monitor(const boost::asio::any_io_executor& executor,
                                         ContinueMonitor monitor) {
  auto body = run_monitor(std::move(monitor));
  fw::spawn(executor, std::move(body), "conversation continuation");
}

}  // namespace tenvora_remote_transport
