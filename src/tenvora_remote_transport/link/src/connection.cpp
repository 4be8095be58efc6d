#include <algorithm>
#include <deque>

#include "connection.hpp"
#include "framework/async/spawn.hpp"
#include "framework/async/timeout.hpp"
#include "guarded_writes.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/core_calls.hpp"
#include "tenvora_remote_transport/link/incoming.hpp"
#include "tenvora_remote_transport/link/link_rules.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/link/pending_frames.hpp"
#include "tenvora_remote_transport/link/recovery.hpp"
#include "tenvora_remote_transport/link/relay_messages.hpp"
#include "tenvora_remote_transport/link/trace.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;
using tenvora_remote::PersistedDevice;
using tenvora_remote::protocol::CiphertextFrame;
using tenvora_remote::protocol::RelayFrame;

// Named, not anonymous: the coroutine frames of this file's public functions hold its types.
namespace connecting {

// Keeps one read outstanding and hands each message to the worker's inbox, so the worker can
// wait on its inbox alone. An answer of the relay is stamped as heard when it arrives, not when
// the worker gets to it.
boost::asio::awaitable<void> read_relay(std::shared_ptr<RelayConnection> connection,
                                        fw::Sender<WorkerInput> inbox, std::uint64_t number,
                                        std::shared_ptr<fw::Clock> clock,
                                        std::shared_ptr<HeardStamp> heard) {
  for (;;) {
    auto reading = connection->read();
    RelayMessage message = co_await std::move(reading);
    if (answers_desktop(message)) heard->mark(clock->now());
    const bool last = message.kind == RelayMessage::Kind::Ended ||
                      message.kind == RelayMessage::Kind::Error ||
                      message.kind == RelayMessage::Kind::Close;
    WorkerInput input{WorkerInput::Read{number, std::move(message)}};
    auto sending = inbox.send(std::move(input));
    auto sent = co_await std::move(sending);
    if (last || !sent) co_return;
  }
}

enum class Exit { None, Stop, Forget, SequenceGap };

struct Uncounted {
  RoutedFrame routed;
  // The answer it waits for, once a job has handed it over, to be saved with its count.
  std::optional<WorkerInput::Answer> answer;
  // Its answer went out ahead of its count.
  bool answered = false;
};

// One connection's state; the worker's task alone touches it.
struct Session {
  Worker& worker;
  std::shared_ptr<HeardStamp> heard;
  std::shared_ptr<RelayConnection> connection;
  std::uint64_t number = 0;
  std::optional<std::uint64_t> in_flight{};
  // When the releases kept in memory are saved, unless another save carries them first.
  std::optional<fw::Clock::time_point> save_releases_at{};
  bool link_alive = false;
  bool leave = false;
  Exit exit = Exit::None;
  std::optional<FrameFailure> failure{};
  fw::Clock::time_point next_tick{};
  // Phone frames routed and not counted yet, in order: the first may wait for its answer.
  std::deque<Uncounted> uncounted{};
  std::uint64_t routed_to = 0;

  RouteContext context() {
    return RouteContext{worker.core,
                        worker.route_id,
                        RouteWake::of_worker(worker.wake_marked),
                        RouteWake::of_route(worker.options->wakes, worker.route_id),
                        worker.local_tasks,
                        *worker.options->live_jobs,
                        worker.timing()};
  }
};

boost::asio::awaitable<void> send_pending(Session& s) {
  auto sending = send_next_pending(*s.worker.core, s.worker.route_id, *s.connection, s.in_flight);
  auto sent = co_await std::move(sending);
  if (!sent) s.leave = true;
}

boost::asio::awaitable<void> recover(Session& s) {
  look_again(*s.worker.core, s.worker.route_id, *s.worker.options->live_jobs, s.worker.interrupted);
  auto recovering = recover_interrupted_tasks(*s.worker.core, s.worker.route_id,
                                              *s.worker.options->live_jobs, s.worker.interrupted);
  (void)co_await std::move(recovering);
}

// The frame in flight is released: by the relay's acceptance or its report of a replay.
boost::asio::awaitable<void> release_in_flight(Session& s, std::uint64_t sequence) {
  s.in_flight.reset();
  auto accepting = accept_outgoing(*s.worker.core, s.worker.route_id, sequence);
  auto accepted = co_await std::move(accepting);
  if (!accepted) {
    s.leave = true;
    co_return;
  }
  if (!s.save_releases_at)
    s.save_releases_at = s.worker.clock().now() + s.worker.timing().release_save_delay;
  s.worker.options->wakes->room_freed(s.worker.route_id);
  auto recovering = recover(s);
  co_await std::move(recovering);
  auto sending = send_pending(s);
  co_await std::move(sending);
}

// A phone frame is counted: acknowledged alone when nothing of ours is pending (pending frames
// carry the acknowledgement), and the frame in flight released when the phone has it.
boost::asio::awaitable<void> after_count(Session& s, const CiphertextFrame& frame,
                                         std::uint64_t ack) {
  auto nothing_pending = s.worker.core->read_device(
      s.worker.route_id, [](const PersistedDevice& device) { return device.pending.empty(); });
  if (nothing_pending && *nothing_pending) {
    auto text = ack_frame_text(ack);
    if (!text) {
      s.leave = true;
      co_return;
    }
    auto sending = s.connection->send_text(std::move(*text));
    auto sent = co_await std::move(sending);
    if (!sent) {
      s.leave = true;
      co_return;
    }
  }
  if (s.in_flight && frame.ack >= *s.in_flight) {
    s.in_flight.reset();
    auto next = send_pending(s);
    co_await std::move(next);
  }
}

// Counts the routed frames in order, as far as none waits for its answer.
boost::asio::awaitable<void> count_ready(Session& s) {
  while (!s.leave && !s.uncounted.empty()) {
    Uncounted& front = s.uncounted.front();
    if (front.routed.awaits && !front.answer && !front.answered) co_return;
    RouteContext context = s.context();
    tenvora::Result<void> counted;
    if (front.answer) {
      auto counting = count_with_answer(context, front.routed, front.answer->answer);
      auto answered = co_await std::move(counting);
      if (answered) front.answer->told.send(*answered);
      counted = answered ? tenvora::Result<void>() : std::move(answered).take_error();
    } else {
      auto counting = count_frame(context, front.routed);
      counted = co_await std::move(counting);
    }
    if (!counted) {
      s.failure = FrameFailure{front.routed.frame.sequence, counted.error()};
      s.leave = true;
      co_return;
    }
    const CiphertextFrame frame = std::move(front.routed.frame);
    s.uncounted.pop_front();
    // The phone's acknowledgement it carried may have released frames.
    s.worker.options->wakes->room_freed(s.worker.route_id);
    auto acknowledging = after_count(s, frame, frame.sequence);
    co_await std::move(acknowledging);
  }
}

boost::asio::awaitable<void> on_ciphertext(Session& s, const CiphertextFrame& frame) {
  RouteContext context = s.context();
  const LateAnswerSink sink{s.worker.inbox_sender, ++s.worker.held_frames};
  auto routing = route_ciphertext(context, s.worker.options->router, frame, s.routed_to, &sink);
  auto received = co_await std::move(routing);
  if (!received) {
    s.failure = FrameFailure{frame.sequence, received.error()};
    s.leave = true;
    co_return;
  }
  s.link_alive = true;
  if (!received->routed) {
    // Taken before: acknowledged again once counted, otherwise it waits for its turn.
    if (received->ack_again == 0) co_return;
    auto acknowledging = after_count(s, frame, received->ack_again);
    co_await std::move(acknowledging);
    co_return;
  }
  s.routed_to = frame.sequence;
  s.uncounted.push_back(Uncounted{std::move(*received->routed), std::nullopt});
  auto counting = count_ready(s);
  co_await std::move(counting);
}

// The answer a job prepared for a routed frame: saved with that frame's count when the frames
// before it are counted, or else queued at once, ahead of its count. An answer for no frame of
// this connection (an earlier one's) is dropped, and its job told that nothing was queued.
boost::asio::awaitable<void> on_late_answer(Session& s, WorkerInput::Answer& late) {
  for (auto& waiting : s.uncounted) {
    if (waiting.routed.awaits != late.held || waiting.answer || waiting.answered) continue;
    if (&waiting == &s.uncounted.front()) {
      waiting.answer.emplace(std::move(late));
    } else {
      RouteContext context = s.context();
      auto queueing = queue_late_answer(context, waiting.routed, late.answer);
      auto queued = co_await std::move(queueing);
      if (!queued) {
        s.failure = FrameFailure{waiting.routed.frame.sequence, queued.error()};
        s.leave = true;
        co_return;
      }
      late.told.send(*queued);
      waiting.answered = true;
    }
    auto counting = count_ready(s);
    co_await std::move(counting);
    co_return;
  }
}

boost::asio::awaitable<void> on_accepted(Session& s, std::uint64_t sequence) {
  auto verdict = s.worker.core->read_device(s.worker.route_id, [&](const PersistedDevice& device) {
    return judge_accepted(device, sequence, s.in_flight);
  });
  if (!verdict) {
    s.leave = true;
    co_return;
  }
  switch (*verdict) {
    case AcceptedVerdict::AlreadyReleased:
      s.link_alive = true;
      co_return;
    case AcceptedVerdict::ReleaseInFlight: {
      s.link_alive = true;
      auto releasing = release_in_flight(s, sequence);
      co_await std::move(releasing);
      co_return;
    }
    case AcceptedVerdict::Unexpected:
      s.leave = true;
      co_return;
  }
}

boost::asio::awaitable<void> on_relay_error(Session& s, const std::string& code) {
  remote_transport_trace("relay_error:" + code);
  switch (relay_error_effect(code, s.in_flight.has_value())) {
    case RelayErrorEffect::ReleaseInFlight: {
      const std::uint64_t sequence = *s.in_flight;
      auto releasing = release_in_flight(s, sequence);
      co_await std::move(releasing);
      co_return;
    }
    case RelayErrorEffect::ForgetRoute:
      s.exit = Exit::Forget;
      break;
    case RelayErrorEffect::EndWorker:
      s.exit = Exit::SequenceGap;
      break;
    case RelayErrorEffect::Leave:
      break;
  }
  s.leave = true;
}

boost::asio::awaitable<void> on_frame(Session& s, const RelayFrame& frame) {
  if (const auto* c = std::get_if<RelayFrame::Ciphertext>(&frame.value)) {
    auto handling = on_ciphertext(s, c->frame);
    co_await std::move(handling);
  } else if (const auto* p = std::get_if<RelayFrame::Presence>(&frame.value)) {
    if (p->role != "mobile") co_return;
    s.link_alive = true;
    auto marking = core_calls::set_connected(*s.worker.core, s.worker.route_id, p->online);
    (void)co_await std::move(marking);
    // Senders waiting for the phone go now, woken once, rather than at their next look.
    if (p->online) s.worker.options->wakes->room_freed(s.worker.route_id);
  } else if (const auto* a = std::get_if<RelayFrame::Accepted>(&frame.value)) {
    auto handling = on_accepted(s, a->sequence);
    co_await std::move(handling);
  } else if (const auto* e = std::get_if<RelayFrame::Error>(&frame.value)) {
    auto handling = on_relay_error(s, e->code);
    co_await std::move(handling);
  }
  // "relay.ack" is the desktop's own kind: nothing to do.
}

boost::asio::awaitable<void> on_message(Session& s, RelayMessage message) {
  switch (message.kind) {
    case RelayMessage::Kind::Ended:
      remote_transport_trace("stream_ended");
      s.leave = true;
      co_return;
    case RelayMessage::Kind::Error:
      remote_transport_trace("socket_error");
      s.leave = true;
      co_return;
    case RelayMessage::Kind::Close:
      if (message.close_code == kRouteGoneCloseCode) s.exit = Exit::Forget;
      remote_transport_trace(close_trace(message.close_code));
      s.leave = true;
      co_return;
    case RelayMessage::Kind::Ping: {
      s.link_alive = true;
      auto answering = s.connection->send_pong(std::move(message.data));
      auto answered = co_await std::move(answering);
      if (!answered) s.leave = true;
      co_return;
    }
    case RelayMessage::Kind::Pong:
      s.link_alive = true;
      co_return;
    case RelayMessage::Kind::Binary:
      co_return;
    case RelayMessage::Kind::Text:
      break;
  }
  if (message.data == kHeartbeatPong) {
    remote_transport_trace("heartbeat_pong");
    s.link_alive = true;
    co_return;
  }
  auto frame = RelayFrame::decode(message.data);
  if (!frame) {
    remote_transport_trace("invalid_relay_frame");
    s.leave = true;
    co_return;
  }
  auto handling = on_frame(s, *frame);
  co_await std::move(handling);
}

boost::asio::awaitable<void> on_input(Session& s, WorkerInput input) {
  if (std::holds_alternative<WorkerInput::Stop>(input.value)) {
    if (s.worker.stop_requested()) {
      s.exit = Exit::Stop;
      s.leave = true;
    }
    co_return;
  }
  if (std::holds_alternative<WorkerInput::Wake>(input.value)) {
    auto sending = send_pending(s);
    co_await std::move(sending);
    co_return;
  }
  if (auto* late = std::get_if<WorkerInput::Answer>(&input.value)) {
    auto counting = on_late_answer(s, *late);
    co_await std::move(counting);
    co_return;
  }
  auto& read = std::get<WorkerInput::Read>(input.value);
  if (read.connection != s.number) co_return;  // left over from an earlier connection
  auto handling = on_message(s, std::move(read.message));
  co_await std::move(handling);
}

boost::asio::awaitable<void> heartbeat(Session& s) {
  const auto now = s.worker.clock().now();
  if (now - s.heard->at() >= s.worker.timing().silence_limit()) {
    remote_transport_trace("heartbeat_timeout");
    s.leave = true;
    co_return;
  }
  if (now < s.next_tick) co_return;
  auto pinging = s.connection->send_text(std::string(kHeartbeatPing));
  auto pinged = co_await std::move(pinging);
  if (!pinged) {
    s.leave = true;
    co_return;
  }
  // A late tick delays the next ones; they never bunch up.
  s.next_tick = now + s.worker.timing().heartbeat;
}

// A failed save leaves the releases in memory for the next one.
boost::asio::awaitable<void> save_releases_when_due(Session& s) {
  if (!s.save_releases_at || s.worker.clock().now() < *s.save_releases_at) co_return;
  s.save_releases_at.reset();
  auto saving = core_calls::save_releases(*s.worker.core);
  co_await std::move(saving);
}

boost::asio::awaitable<void> connected_loop(Session& s) {
  while (!s.leave) {
    if (s.worker.stop_requested()) {
      s.exit = Exit::Stop;
      break;
    }
    if (*s.worker.wake_marked) {
      *s.worker.wake_marked = false;
      auto sending = send_pending(s);
      co_await std::move(sending);
      continue;
    }
    auto beating = heartbeat(s);
    co_await std::move(beating);
    if (s.leave) break;
    auto saving = save_releases_when_due(s);
    co_await std::move(saving);
    auto deadline = std::min(s.next_tick, s.heard->at() + s.worker.timing().silence_limit());
    if (s.save_releases_at) deadline = std::min(deadline, *s.save_releases_at);
    const auto wait = std::max(deadline - s.worker.clock().now(), fw::Clock::duration::zero());
    auto receiving = s.worker.inbox.receive();
    auto bounded = fw::with_timeout(s.worker.clock(), wait, std::move(receiving));
    auto input = co_await std::move(bounded);
    if (!input) {
      if (input.error_kind() != ErrorKind::TimedOut) s.leave = true;
      continue;
    }
    auto handling = on_input(s, std::move(*input));
    co_await std::move(handling);
  }
}

}  // namespace connecting

boost::asio::awaitable<Next> run_connection(Worker& worker,
                                            std::shared_ptr<RelayConnection> connection) {
  using namespace connecting;
  const auto start = worker.clock().now();
  auto heard = std::make_shared<HeardStamp>(start);
  Session s{worker, heard,
            std::make_shared<GuardedConnection>(connection, worker.timing(), heard, worker.stop)};
  s.number = ++worker.connections;
  remote_transport_trace("connected");
  worker.options->wakes->relinking(worker.route_id, false);
  const auto executor = co_await boost::asio::this_coro::executor;
  auto reader = read_relay(connection, worker.inbox_sender, s.number, worker.timing().clock, heard);
  fw::spawn(executor, std::move(reader), "relay reader");
  s.next_tick = start;

  auto recovering = recover(s);
  co_await std::move(recovering);
  auto first = send_pending(s);
  co_await std::move(first);
  if (s.leave) {
    // Like any failed attempt: a relay that drops every connection at once is not hammered.
    connection->close();
    remote_transport_trace("connect_failed");
    worker.options->wakes->relinking(worker.route_id, true);
    auto marking = core_calls::set_connected(*worker.core, worker.route_id, false);
    (void)co_await std::move(marking);
    auto pausing = wait_or_stop(worker, worker.backoff.after_failure());
    const bool stopped = co_await std::move(pausing);
    co_return stopped ? Next::Stop : Next::Attempt;
  }
  auto keyed = worker.core->read_device(worker.route_id, [](const PersistedDevice& device) {
    return device.peer_exchange_public_key.has_value();
  });
  if (keyed && *keyed) {
    const RouteWake own = RouteWake::of_worker(worker.wake_marked);
    auto metadata = queue_local_metadata_if_changed(*worker.core, worker.route_id, own);
    (void)co_await std::move(metadata);
  }

  auto looping = connected_loop(s);
  co_await std::move(looping);
  auto saving = core_calls::save_releases(*worker.core);
  co_await std::move(saving);

  // Followers outlive the phone's absence this makes, unless the worker is on its way out.
  worker.options->wakes->relinking(worker.route_id, s.exit == Exit::None);
  auto marking = core_calls::set_connected(*worker.core, worker.route_id, false);
  (void)co_await std::move(marking);
  connection->close();
  // A frame that failed the same way as on the previous connection is not a sign of life.
  const bool same_failure = s.failure && s.failure == worker.last_failure;
  worker.last_failure = s.failure;

  std::uint32_t pause = 0;
  switch (s.exit) {
    case Exit::Stop:
      co_return Next::Stop;
    case Exit::Forget: {
      auto forgetting = forget_route(worker);
      const bool forgotten = co_await std::move(forgetting);
      if (forgotten) co_return Next::End;
      pause = worker.backoff.after_failure();
      break;
    }
    case Exit::SequenceGap:
      // The relay will not take this route's frames as they stand; keep the route and ask again
      // after the longest pause.
      remote_transport_trace("fatal_protocol_error:sequence_gap");
      (void)worker.backoff.after_failure();
      pause = Backoff::kMaxSeconds;
      break;
    case Exit::None:
      pause = worker.backoff.after_connection(s.link_alive && !same_failure);
      break;
  }
  auto pausing = wait_or_stop(worker, pause);
  const bool stopped = co_await std::move(pausing);
  co_return stopped ? Next::Stop : Next::Attempt;
}

}  // namespace tenvora_remote_transport
