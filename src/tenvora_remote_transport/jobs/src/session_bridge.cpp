#include "tenvora_remote_transport/jobs/session_bridge.hpp"

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <optional>
#include <random>

#include "framework/async/timeout.hpp"
#include "tenvora_remote/clock.hpp"
#include "tenvora_remote/protocol/keys.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_artifact/publish.hpp"
#include "tenvora_remote_transport/jobs/ready_events.hpp"
#include "tenvora_remote_transport/jobs/session_bridge_state.hpp"
#include "tenvora_remote_transport/link/core_calls.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/sidecar/sidecar_wire.hpp"
#include "tenvora_remote_transport/tasks/pending_approval.hpp"
#include "tenvora_remote_transport/tasks/pending_prompts.hpp"

namespace tenvora_remote_transport {

namespace asio = boost::asio;
namespace protocol = tenvora_remote::protocol;
using fw::net::WsEvent;
using fw::net::WsEventKind;
using tenvora::ErrorKind;
using tenvora::fail;

// Named, not anonymous: the coroutine frames of this file's public functions hold its types.
namespace bridging {

// None: the loop goes on. Some: the call ends with it.
using Outcome = std::optional<tenvora::Result<void>>;

Outcome end_with(std::string error) {
  return Outcome(tenvora::Result<void>(fail(std::move(error))));
}

// The first text of the session, skipping pings; the stream's end as an error.
asio::awaitable<tenvora::Result<WsEvent>> first_message(SidecarSession& session) {
  for (;;) {
    auto receiving = session.receive();
    auto received = co_await std::move(receiving);
    if (!received) co_return received;
    if (received->kind != WsEventKind::Ping && received->kind != WsEventKind::Pong)
      co_return received;
  }
}

// The turn's loop over its four sources: the flush ticker (A), the expiry ticker (B), the job's
// commands (C) and the server's messages (D).
class Bridge {
 public:
  Bridge(const SessionBridgeOptions& options, const SidecarTask& task, LocalTaskReceiver& commands,
         const RouteWake& wake, SidecarSession& session, std::string device_id)
      : options_(options),
        core_(*options.core),
        clock_(*options.timing.clock),
        task_(task),
        commands_(commands),
        wake_(wake),
        session_(session),
        state_({task.task_id, task.remote_session_id, std::move(device_id)},
               options.timing.prompt_expiry),
        own_(kStreamFramesInWindow, task.asked_by_frame),
        random_(std::random_device{}()) {}

  asio::awaitable<tenvora::Result<void>> run() {
    next_flush_ = clock_.now() + options_.timing.delta_flush_tick;
    next_expiry_ = clock_.now();
    for (;;) {
      const std::array<bool, 4> ready = ready_sources();
      const int chosen = pick(ready);
      Outcome outcome;
      switch (chosen) {
        case 0: {
          advance(next_flush_, options_.timing.delta_flush_tick);
          auto flushing = run_steps(state_.on_flush_tick());
          outcome = co_await std::move(flushing);
          break;
        }
        case 1: {
          advance(next_expiry_, options_.timing.expiry_tick);
          auto answering = answer_expired();
          outcome = co_await std::move(answering);
          break;
        }
        case 2: {
          auto serving = serve_command();
          outcome = co_await std::move(serving);
          break;
        }
        case 3: {
          auto reading = serve_message();
          outcome = co_await std::move(reading);
          break;
        }
        default: {
          // Nothing else is ready: what the stream made goes out now, together.
          if (!ready_.empty()) {
            auto sealing = seal_ready(true);
            outcome = co_await std::move(sealing);
            break;
          }
          auto waiting = wait_for_any();
          co_await std::move(waiting);
          break;
        }
      }
      if (outcome) {
        // The events made before the end still go out, as they would have one by one.
        if (!ready_.empty()) {
          auto sealing = seal_ready(false);
          auto sealed = co_await std::move(sealing);
          if (sealed) co_return std::move(*sealed);
        }
        co_return std::move(*outcome);
      }
    }
  }

 private:
  std::uint64_t now_ms() const { return tenvora_remote::millis_since_epoch(clock_.now()); }

  void advance(fw::Clock::time_point& next, std::chrono::milliseconds period) {
    next += period;
    if (next <= clock_.now()) next = clock_.now() + period;
  }

  std::array<bool, 4> ready_sources() {
    const auto now = clock_.now();
    if (!command_) {
      auto taken = commands_.try_receive();
      if (taken || taken.error_kind() == ErrorKind::Closed) command_ = std::move(taken);
    }
    return {state_.flush_tick_active() && now >= next_flush_, now >= next_expiry_,
            command_.has_value(), !messages_.empty()};
  }

  // Starting from a random source, so none starves; -1 when none is ready.
  int pick(const std::array<bool, 4>& ready) {
    const int start = static_cast<int>(random_() % 4);
    for (int i = 0; i < 4; ++i) {
      const int source = (start + i) % 4;
      if (ready[source]) return source;
    }
    return -1;
  }

  asio::awaitable<void> wait_for_any() {
    auto deadline = next_expiry_;
    if (state_.flush_tick_active()) deadline = std::min(deadline, next_flush_);
    auto commanded = commands_.receive();
    auto received = session_.receive();
    auto inputs = fw::race(std::move(commanded), std::move(received));
    auto sleeping = clock_.sleep_until(deadline);
    auto racing = fw::race(std::move(sleeping), std::move(inputs));
    auto raced = co_await std::move(racing);
    if (!raced.second) co_return;
    // Both may have come; neither is lost.
    if (raced.second->first) command_ = std::move(*raced.second->first);
    if (raced.second->second) messages_.push_back(std::move(*raced.second->second));
  }

  // While a send waits for room or for the phone, the job's commands are served: the phone's
  // answer reaches the agent server now, not once the stream has room. A command that ends the
  // turn gives the send up; the turn then ends with it.
  asio::awaitable<bool> serve_while_waiting(asio::awaitable<void> next_release) {
    if (!command_) {
      auto taking = commands_.receive();
      auto racing = fw::race(std::move(next_release), std::move(taking));
      auto raced = co_await std::move(racing);
      if (raced.second) command_ = std::move(*raced.second);
      if (!command_) co_return true;
    }
    auto serving = serve_command();
    deferred_ = co_await std::move(serving);
    co_return !deferred_;
  }

  RoomWaiting waiting() {
    return [this](asio::awaitable<void> next_release) {
      return serve_while_waiting(std::move(next_release));
    };
  }

  // What a command served during a send decided, before what the send came to.
  Outcome after_send(tenvora::Result<void> sent) {
    if (deferred_) return std::exchange(deferred_, std::nullopt);
    if (!sent) return Outcome(std::move(sent));
    return Outcome();
  }

  // Seals the ready events in one save, reading the agent server ahead meanwhile (unless the
  // turn is ending), so that what its messages make joins the next batch.
  asio::awaitable<Outcome> seal_ready(bool reading_ahead) {
    const RoomWaiting serving = waiting();
    auto sending = send_events_paced(core_, options_.timing, task_.route_id,
                                     task_.remote_session_id, ready_.take(), wake_, own_, serving);
    if (!reading_ahead) {
      auto sent = co_await std::move(sending);
      co_return after_send(std::move(sent));
    }
    auto reading = read_ahead();
    auto racing = fw::race(std::move(sending), std::move(reading));
    auto raced = co_await std::move(racing);
    if (!raced.first) co_return end_with("local sidecar failed");
    co_return after_send(std::move(*raced.first));
  }

  // Reads the server's messages while a batch is saved, as far as the read-ahead allows, then
  // waits to be stopped; a receive that is stopped loses nothing.
  asio::awaitable<void> read_ahead() {
    const auto ends_stream = [](const tenvora::Result<WsEvent>& message) {
      return !message || message->kind == WsEventKind::Close;
    };
    std::size_t bytes = 0;
    for (const auto& held : messages_) bytes += held ? held->data.size() : 0;
    // Nothing comes after the stream's end.
    bool ended = !messages_.empty() && ends_stream(messages_.back());
    while (!ended && read_ahead_.wants_more(messages_.size(), bytes)) {
      auto receiving = session_.receive();
      auto received = co_await std::move(receiving);
      ended = ends_stream(received);
      bytes += received ? received->data.size() : 0;
      messages_.push_back(std::move(received));
    }
    asio::steady_timer parked(co_await asio::this_coro::executor,
                              asio::steady_timer::time_point::max());
    co_await parked.async_wait(asio::use_awaitable);
  }

  asio::awaitable<tenvora::Result<void>> send(protocol::EventPayload payload) {
    const RoomWaiting serving = waiting();
    auto sending = send_event_paced(core_, options_.timing, task_.route_id, task_.remote_session_id,
                                    std::move(payload), wake_, own_, serving);
    auto sent = co_await std::move(sending);
    co_return sent;
  }

  asio::awaitable<Outcome> run_steps(std::vector<BridgeStep> steps) {
    for (auto& step : steps) {
      if (auto* event = std::get_if<BridgeStep::Send>(&step.value)) {
        if (!ready_.add(std::move(event->payload))) continue;
        auto sealing = seal_ready(true);
        auto sealed = co_await std::move(sealing);
        if (sealed) co_return sealed;
        continue;
      }
      // Whatever else a step does comes after the events made before it; nothing is read past
      // the turn's end.
      if (!ready_.empty()) {
        const bool ends = std::holds_alternative<BridgeStep::Finish>(step.value) ||
                          std::holds_alternative<BridgeStep::Fail>(step.value);
        auto sealing = seal_ready(!ends);
        auto sealed = co_await std::move(sealing);
        if (sealed) co_return sealed;
      }
      if (auto* prompt = std::get_if<BridgeStep::Prompt>(&step.value)) {
        auto forwarding = forward_prompt(*prompt);
        auto forwarded = co_await std::move(forwarding);
        if (forwarded) co_return forwarded;
      } else if (std::holds_alternative<BridgeStep::Publish>(step.value)) {
        auto publishing = publish();
        auto published = co_await std::move(publishing);
        if (published) co_return published;
      } else if (std::holds_alternative<BridgeStep::Finish>(step.value)) {
        co_return Outcome(tenvora::Result<void>());
      } else {
        co_return end_with(std::get<BridgeStep::Fail>(step.value).error);
      }
    }
    co_return Outcome();
  }

  asio::awaitable<tenvora::Result<void>> store(const BridgeStep::Prompt& prompt) {
    if (const auto kind = interaction_kind_from(prompt.kind)) {
      auto storing = set_pending_interaction(core_, task_.route_id, task_.remote_session_id,
                                             task_.task_id, prompt.id, *kind, prompt.expires_at);
      auto stored = co_await std::move(storing);
      co_return stored;
    }
    tenvora_remote::DeviceChange<void> change =
        [this, &prompt](tenvora_remote::PersistedDevice&,
                        std::vector<tenvora_remote::PersistedRemoteTask>& tasks) {
          return store_pending_approval(tasks, task_.route_id, task_.remote_session_id,
                                        task_.task_id, prompt.id, prompt.expires_at);
        };
    auto storing = core_.update_device(task_.route_id, std::move(change));
    auto stored = co_await std::move(storing);
    co_return stored;
  }

  // The record first, then the prompt held here, then the event: an answer always finds both.
  asio::awaitable<Outcome> forward_prompt(const BridgeStep::Prompt& prompt) {
    auto storing = store(prompt);
    auto stored = co_await std::move(storing);
    if (!stored) co_return Outcome(std::move(stored));
    state_.hold(prompt);
    auto sending = send(prompt.payload);
    auto sent = co_await std::move(sending);
    if (deferred_) co_return std::exchange(deferred_, std::nullopt);
    // Expired while the phone was away: the expiry tick answers it.
    if (sent || now_ms() >= prompt.expires_at) co_return Outcome();
    co_return Outcome(std::move(sent));
  }

  asio::awaitable<Outcome> publish() {
    if (!options_.artifacts) co_return Outcome();
    auto publishing = options_.artifacts(task_);
    auto artifacts = co_await std::move(publishing);
    for (auto& artifact : artifacts) {
      // An offer that ran out, or one the phone could not take, is left out.
      if (now_ms() >= artifact.file.expires_at) continue;
      auto sending = send(artifact.file);
      auto sent = co_await std::move(sending);
      if (deferred_) co_return std::exchange(deferred_, std::nullopt);
      if (sent) artifact.offer.queued();
      if (!sent && sent.error_kind() != ErrorKind::Invalid) co_return Outcome(std::move(sent));
    }
    co_return Outcome();
  }

  asio::awaitable<Outcome> answer_expired() {
    auto taking =
        take_expired_input(core_, task_.route_id, task_.remote_session_id, task_.task_id, now_ms());
    auto taken = co_await std::move(taking);
    if (!taken) co_return end_with(taken.error());
    if (!*taken) co_return Outcome();
    auto writing = session_.send_text(fail_safe_wire(**taken));
    auto limited = fw::with_timeout(clock_, options_.timing.expired_answer_limit,
                                    std::move(writing), "local expired-input response timed out");
    auto written = co_await std::move(limited);
    if (!written) {
      if (written.error_kind() == ErrorKind::TimedOut)
        co_return end_with("local expired-input response timed out");
      co_return end_with("local expired-input response failed");
    }
    state_.expired();
    co_return Outcome();
  }

  static void reply(LocalCommand& command, tenvora::Result<void> answer) {
    std::visit([&](auto& c) { c.reply.send(std::move(answer)); }, command.value);
  }

  asio::awaitable<Outcome> serve_command() {
    auto taken = std::exchange(command_, std::nullopt);
    if (!*taken) co_return end_with("local task command channel closed");
    LocalCommand command = std::move(taken->value());
    // An answer its sender gave up on is void: nothing is written, nobody hears back.
    if (!take_command(command)) co_return Outcome();
    CommandDecision decision = state_.decide(command);
    if (!decision.wire) {
      reply(command, fail(decision.refusal));
      co_return Outcome();
    }
    auto writing = session_.send_text(std::move(*decision.wire));
    auto written = co_await std::move(writing);
    if (written) {
      state_.written(command);
      reply(command, tenvora::Result<void>());
      co_return Outcome();
    }
    reply(command, fail(decision.write_failure));
    if (decision.write_failure_ends_turn) co_return end_with(decision.write_failure);
    co_return Outcome();
  }

  asio::awaitable<Outcome> serve_message() {
    std::optional<tenvora::Result<WsEvent>> taken = std::move(messages_.front());
    messages_.pop_front();
    if (!*taken) {
      switch (taken->error_kind()) {
        case ErrorKind::Closed:
          co_return end_with("local sidecar closed");
        case ErrorKind::TooLarge:
          co_return end_with("local sidecar event too large");
        default:
          co_return end_with("local sidecar failed");
      }
    }
    if ((*taken)->kind != WsEventKind::Text) co_return Outcome();
    auto steps = state_.on_server_text((*taken)->data, now_ms());
    auto running = run_steps(std::move(steps));
    auto outcome = co_await std::move(running);
    co_return outcome;
  }

  const SessionBridgeOptions& options_;
  tenvora_remote::RemoteCore& core_;
  fw::Clock& clock_;
  const SidecarTask& task_;
  LocalTaskReceiver& commands_;
  const RouteWake& wake_;
  SidecarSession& session_;
  SessionBridgeState state_;
  // The turn's frames waiting in the window: a few, so what streams meanwhile is coalesced; none
  // before the phone's frame that asked for the turn is counted with the replies announcing it.
  OwnFrames own_;
  // Events made and not yet sealed: never more than the turn's share of the window.
  ReadyEvents ready_{kStreamFramesInWindow};
  ReadAhead read_ahead_;
  std::minstd_rand random_;
  fw::Clock::time_point next_flush_;
  fw::Clock::time_point next_expiry_;
  std::optional<tenvora::Result<LocalCommand>> command_;
  // What a command served while a send waited for room ended the turn with.
  Outcome deferred_;
  // The server's messages read and not yet handled, oldest first.
  std::deque<tenvora::Result<WsEvent>> messages_;
};

// Opening: the socket, its "ready", the prompt.
asio::awaitable<tenvora::Result<std::unique_ptr<SidecarSession>>> open_session(
    const SessionBridgeOptions& options, const SidecarTask& task) {
  using Opened = tenvora::Result<std::unique_ptr<SidecarSession>>;
  const auto& timing = options.timing;
  SidecarOpener opener =
      options.open ? options.open : websocket_opener(timing.clock, timing.sidecar_open_limit);
  const tenvora_remote::SidecarConfig config = options.core->config();
  auto opening = opener(config, task.local_session_id);
  auto opened = co_await std::move(opening);
  if (!opened) co_return opened;
  std::unique_ptr<SidecarSession> session = std::move(*opened);

  auto reading = first_message(*session);
  auto limited = fw::with_timeout(*timing.clock, timing.sidecar_ready_limit, std::move(reading),
                                  "local sidecar startup timeout");
  auto first = co_await std::move(limited);
  if (!first) {
    if (first.error_kind() == ErrorKind::TimedOut)
      co_return Opened(fail(ErrorKind::TimedOut, "local sidecar startup timeout"));
    co_return Opened(fail(ErrorKind::Closed, "local sidecar closed"));
  }
  if (first->kind == WsEventKind::Close)
    co_return Opened(fail(ErrorKind::Closed, "local sidecar closed"));
  if (first->kind != WsEventKind::Text)
    co_return Opened(fail(ErrorKind::Invalid, "invalid local sidecar ready event"));
  if (auto ready = check_ready_message(first->data); !ready)
    co_return Opened(std::move(ready).take_error());

  auto sending = session->send_text(user_message_wire(task.content));
  auto sent = co_await std::move(sending);
  if (!sent) co_return Opened(fail(ErrorKind::Closed, "local sidecar send failed"));
  co_return Opened(std::move(session));
}

}  // namespace bridging

asio::awaitable<tenvora::Result<void>> run_sidecar_task_inner(
    std::shared_ptr<const SessionBridgeOptions> options, SidecarTask task,
    LocalTaskReceiver commands, RouteWake wake) {
  using namespace bridging;
  auto opening = open_session(*options, task);
  auto opened = co_await std::move(opening);
  if (!opened) co_return std::move(opened).take_error();
  std::unique_ptr<SidecarSession> session = std::move(*opened);
  std::string device_id = protocol::key_id(options->core->identity().identity_public());
  Bridge bridge(*options, task, commands, wake, *session, std::move(device_id));
  auto running = bridge.run();
  auto ended = co_await std::move(running);
  co_return ended;
}

SidecarTurn make_sidecar_turn(SessionBridgeOptions options) {
  auto shared = std::make_shared<const SessionBridgeOptions>(std::move(options));
  return [shared](SidecarTask task, LocalTaskReceiver commands, RouteWake wake) {
    return run_sidecar_task_inner(shared, std::move(task), std::move(commands), std::move(wake));
  };
}

namespace {

// Each file's offer is forgotten unless its announcement is queued.
asio::awaitable<std::vector<PublishedFile>> publish_and_hold(
    std::shared_ptr<tenvora_remote::artifact::ArtifactPublisher> publisher,
    std::shared_ptr<tenvora_remote::RemoteCore> core, SidecarTask task) {
  auto publishing = tenvora_remote::artifact::publish_task_artifacts(
      *publisher, *core,
      tenvora_remote::artifact::PublishTarget{task.route_id, task.local_session_id,
                                              task.remote_session_id, task.task_id},
      task.started_at_ms);
  auto published = co_await std::move(publishing);
  std::vector<PublishedFile> files;
  for (auto& item : published) files.emplace_back(std::move(item.file), std::move(item.offer));
  co_return files;
}

}  // namespace

TaskArtifacts publish_artifacts_with(
    std::shared_ptr<tenvora_remote::artifact::ArtifactPublisher> publisher,
    std::shared_ptr<tenvora_remote::RemoteCore> core) {
  return [publisher = std::move(publisher), core = std::move(core)](const SidecarTask& task) {
    return publish_and_hold(publisher, core, task);
  };
}

}  // namespace tenvora_remote_transport
