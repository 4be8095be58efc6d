/*
 * Drives one relay connection from set-up to the pause before the next attempt. A spawned reader
 * feeds arriving messages into the worker's inbox; the worker's loop turns inbox items, wakes and
 * passed deadlines into calls on the RouteLink, which answers with steps. The link decides and the
 * code here does the waiting: it carries out the steps in order and reports outcomes back, which
 * may lead to further steps. Once the link is leaving, unsaved releases are written, the route is
 * marked disconnected, and the exit reason selects whether the worker stops, ends or tries again.
 */
#include <algorithm>
#include <deque>
#include <iterator>

#include "connection.hpp"
#include "framework/async/spawn.hpp"
#include "framework/async/timeout.hpp"
#include "guarded_writes.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/core_calls.hpp"
#include "tenvora_remote_transport/link/incoming.hpp"
#include "tenvora_remote_transport/link/job_executor.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/link/recovery.hpp"
#include "tenvora_remote_transport/link/relay_messages.hpp"
#include "tenvora_remote_transport/link/trace.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;
using tenvora_remote::PersistedDevice;

// Named, not anonymous: the coroutine frames of this file's public functions hold its types.
namespace connecting {

// Keeps one read outstanding and hands each message to the worker's inbox with the time it
// arrived, so the worker can wait on its inbox alone. An answer of the relay is stamped as heard
// when it arrives, not when the worker gets to it.
boost::asio::awaitable<void> read_relay(std::shared_ptr<RelayConnection> connection,
                                        fw::Sender<WorkerInput> inbox, std::uint64_t number,
                                        std::shared_ptr<fw::Clock> clock,
                                        std::shared_ptr<HeardStamp> heard) {
  for (;;) {
    auto reading = connection->read();
    RelayMessage message = co_await std::move(reading);
    const auto at = clock->now();
    if (answers_desktop(message)) heard->mark(at);
    const bool last = message.kind == RelayMessage::Kind::Ended ||
                      message.kind == RelayMessage::Kind::Error ||
                      message.kind == RelayMessage::Kind::Close;
    WorkerInput input{WorkerInput::Read{number, std::move(message), at}};
    auto sending = inbox.send(std::move(input));
    auto sent = co_await std::move(sending);
    // The last message is forwarded before the reader ends, so the link learns how the connection
    // ended. A failed send means the inbox takes nothing more, and reading on would be pointless.
    if (last || !sent) co_return;
  }
}

// One connection as its driver holds it; the worker's task alone touches it.
struct Session {
  Worker& worker;
  RouteLink& link;
  std::shared_ptr<HeardStamp> heard;
  std::shared_ptr<RelayConnection> connection;
  // The reader puts this number on its messages; on_input drops those that carry another one.
  std::uint64_t number = 0;
  boost::asio::any_io_executor jobs;

  fw::Clock::time_point now() const { return worker.clock().now(); }

  RouteContext context() {
    RouteContext context{worker.core,
                         worker.route_id,
                         RouteWake::of_worker(worker.wake_marked),
                         RouteWake::of_route(worker.options->wakes, worker.route_id),
                         worker.local_tasks,
                         *worker.options->live_jobs,
                         worker.timing()};
    // What a job's command leaves to do goes on without the worker.
    context.hand_over = [jobs = jobs](boost::asio::awaitable<void> rest) {
      // The lambda holds a copy of the executor and nothing of the session, so it can still be
      // called after this connection is over.
      fw::spawn(jobs, std::move(rest), "job hand-over");
    };
    return context;
  }
};

// The result of the recovery is dropped and no steps follow from it, so the connection goes on
// whatever it reports.
boost::asio::awaitable<void> recover(Session& s) {
  Worker& w = s.worker;
  look_again(*w.core, w.route_id, *w.options->live_jobs, w.interrupted);
  auto recovering =
      recover_interrupted_tasks(*w.core, w.route_id, *w.options->live_jobs, w.interrupted);
  (void)co_await std::move(recovering);
}

boost::asio::awaitable<LinkSteps> route(Session& s, const LinkStep::Route& step) {
  RouteContext context = s.context();
  // The answer to this frame was saved on an earlier delivery. It is opened and later counted, but
  // the router does not see it again, or the phone's event would be handled twice.
  if (step.answered_ahead) {
    auto taking = take_answered_ahead(context, step.frame, step.first_frame);
    auto taken = co_await std::move(taking);
    co_return s.link.routed(step.frame.sequence, std::move(taken));
  }
  // The number is drawn from the worker, not the session: a job may answer after a reconnection,
  // and its answer must not match a frame of the newer connection. The sink itself may live on
  // this frame because route_ciphertext copies it into the tickets it gives out.
  const LateAnswerSink sink{s.worker.inbox_sender, ++s.worker.held_frames};
  auto routing =
      route_ciphertext(context, s.worker.options->router, step.frame, step.first_frame, &sink);
  auto routed = co_await std::move(routing);
  co_return s.link.routed(step.frame.sequence, std::move(routed));
}

boost::asio::awaitable<LinkSteps> count(Session& s) {
  RouteContext context = s.context();
  auto counting = count_held(context, s.link.counting());
  auto counted = co_await std::move(counting);
  // The link gets the result even when the save failed, since only it knows what becomes of the
  // held frame.
  co_return s.link.counted(std::move(counted));
}

boost::asio::awaitable<LinkSteps> queue_answer_ahead(Session& s, std::uint64_t held) {
  // The frame may be gone by the time this step's turn comes; then there is nothing to seal.
  // Otherwise the pointer is used across the save, which holds only because steps run one at a
  // time and nothing else calls the link meanwhile.
  const HeldFrame* frame = s.link.ahead(held);
  if (frame == nullptr) co_return LinkSteps();
  RouteContext context = s.context();
  auto queueing = queue_ahead(context, *frame);
  auto queued = co_await std::move(queueing);
  co_return s.link.queued_ahead(held, std::move(queued));
}

boost::asio::awaitable<LinkSteps> write(Session& s, LinkStep::Write& step) {
  auto sending = s.connection->send_text(std::move(step.text));
  auto sent = co_await std::move(sending);
  // A failed write is not handled here; the link is told and decides whether to leave. The time is
  // taken after the write, which may have been held up for many seconds.
  s.link.written(sent.ok(), step.frame, s.now());
  co_return LinkSteps();
}

// Carries out one step; the steps its outcome leads to.
boost::asio::awaitable<LinkSteps> carry_out_one(Session& s, LinkStep step) {
  Worker& w = s.worker;
  if (auto* write_step = std::get_if<LinkStep::Write>(&step.value)) {
    auto writing = write(s, *write_step);
    co_return co_await std::move(writing);
  }
  if (auto* pong = std::get_if<LinkStep::Pong>(&step.value)) {
    auto answering = s.connection->send_pong(std::move(pong->data));
    auto answered = co_await std::move(answering);
    // A pong carries no frame of the route, hence the empty frame, but its failure tells as much
    // about the link as that of a text.
    s.link.written(answered.ok(), std::nullopt, s.now());
    co_return LinkSteps();
  }
  if (std::holds_alternative<LinkStep::SendNext>(step.value)) co_return s.link.send_next(s.now());
  if (const auto* route_step = std::get_if<LinkStep::Route>(&step.value)) {
    auto routing = route(s, *route_step);
    co_return co_await std::move(routing);
  }
  if (std::holds_alternative<LinkStep::Count>(step.value)) {
    auto counting = count(s);
    co_return co_await std::move(counting);
  }
  if (const auto* ahead = std::get_if<LinkStep::QueueAhead>(&step.value)) {
    auto queueing = queue_answer_ahead(s, ahead->held);
    co_return co_await std::move(queueing);
  }
  if (std::holds_alternative<LinkStep::Recover>(step.value)) {
    auto recovering = recover(s);
    co_await std::move(recovering);
  } else if (const auto* marking = std::get_if<LinkStep::SetConnected>(&step.value)) {
    auto setting = core_calls::set_connected(*w.core, w.route_id, marking->online);
    co_await std::move(setting);
  } else if (std::holds_alternative<LinkStep::RoomFreed>(step.value)) {
    w.options->wakes->room_freed(w.route_id);
  } else if (std::holds_alternative<LinkStep::SaveReleases>(step.value)) {
    auto saving = core_calls::save_releases(*w.core);
    co_await std::move(saving);
  } else if (auto* tell = std::get_if<LinkStep::Tell>(&step.value)) {
    // The job that handed in a late answer waits on this; if it were dropped unsent, the job would
    // read Answered::Nothing.
    tell->told.send(tell->answered);
  } else if (const auto* traced = std::get_if<LinkStep::Trace>(&step.value)) {
    remote_transport_trace(traced->word);
  }
  co_return LinkSteps();
}

// Once the connection is being left, only what concerns no socket is still carried out.
bool on_the_link(const LinkStep& step) {
  // A step kind missing from this list still runs while the link is leaving, so a new kind that
  // needs the connection has to be added. Routing and counting are listed although they write to
  // no socket.
  return std::holds_alternative<LinkStep::Write>(step.value) ||
         std::holds_alternative<LinkStep::Pong>(step.value) ||
         std::holds_alternative<LinkStep::SendNext>(step.value) ||
         std::holds_alternative<LinkStep::Route>(step.value) ||
         std::holds_alternative<LinkStep::Count>(step.value) ||
         std::holds_alternative<LinkStep::QueueAhead>(step.value) ||
         std::holds_alternative<LinkStep::Recover>(step.value);
}

// The steps in order, each one's outcome before the steps after it.
boost::asio::awaitable<void> carry_out(Session& s, LinkSteps steps) {
  std::deque<LinkStep> work(std::make_move_iterator(steps.begin()),
                            std::make_move_iterator(steps.end()));
  while (!work.empty()) {
    LinkStep step = std::move(work.front());
    work.pop_front();
    // Asked anew for each step, because an earlier one, such as a failed write, may have made the
    // link leave.
    if (s.link.leaving() && on_the_link(step)) continue;
    auto carrying = carry_out_one(s, std::move(step));
    LinkSteps more = co_await std::move(carrying);
    // Follow-up steps go to the front, ahead of what was already waiting: with A and B queued, if
    // A leads to C and D, the order is C, D, B.
    work.insert(work.begin(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  }
}

boost::asio::awaitable<void> on_input(Session& s, WorkerInput input) {
  LinkSteps steps;
  if (std::holds_alternative<WorkerInput::Stop>(input.value)) {
    // The Stop item only rouses the loop; the worker's own stop state decides, and without it the
    // item has no effect.
    if (s.worker.stop_requested()) s.link.stop();
  } else if (std::holds_alternative<WorkerInput::Wake>(input.value)) {
    steps = s.link.wake(s.now());
  } else if (auto* handed = std::get_if<HandedAnswer>(&input.value)) {
    steps = s.link.answer(std::move(*handed));
  } else {
    auto& read = std::get<WorkerInput::Read>(input.value);
    // Left over from an earlier connection.
    if (read.connection != s.number) co_return;
    // Both times are passed on, as the message may have lain in the inbox while the worker was
    // busy with a save or a write.
    steps = s.link.relay(std::move(read.message), read.at, s.now());
  }
  auto carrying = carry_out(s, std::move(steps));
  co_await std::move(carrying);
}

// Reads, writes and carries out the link's steps; it waits on nothing but its inbox, the clock
// and the writes and saves of the steps: never on a job.
boost::asio::awaitable<void> connected_loop(Session& s) {
  while (!s.link.leaving()) {
    // Looked at in each round, since a Stop item can lie behind many others in the inbox.
    if (s.worker.stop_requested()) {
      s.link.stop();
      break;
    }
    if (*s.worker.wake_marked) {
      *s.worker.wake_marked = false;
      // The mark is cleared before the steps run, so a wake that arrives during them sets it again
      // and gets a round of its own.
      auto sending = carry_out(s, s.link.wake(s.now()));
      co_await std::move(sending);
      continue;
    }
    auto ticking = carry_out(s, s.link.tick(s.now(), s.heard->at()));
    co_await std::move(ticking);
    if (s.link.leaving()) break;
    // Computed after the tick, which may have moved the deadline. One that has already passed, say
    // by 3 s, gives a wait of zero instead of a negative one, and the next round's tick deals with
    // it.
    const auto wait = std::max(s.link.deadline() - s.now(), fw::Clock::duration::zero());
    auto receiving = s.worker.inbox.receive();
    auto bounded = fw::with_timeout(s.worker.clock(), wait, std::move(receiving));
    auto input = co_await std::move(bounded);
    if (!input) {
      // A timeout just means the deadline came. Other errors mean the inbox can deliver nothing
      // more, so the link is closed rather than waited on again.
      if (input.error_kind() != ErrorKind::TimedOut) s.link.close();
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
  // Silence is counted from the start until the relay first answers. With a 20 s heartbeat, a
  // write begun 5 s in with nothing heard may last until 40 s after the start.
  auto heard = std::make_shared<HeardStamp>(start);
  const auto executor = co_await boost::asio::this_coro::executor;
  // Writes go through the guard, which can give up on a stuck link, while the reader uses the bare
  // connection underneath. The raised connection number sets this reader's messages apart from
  // leftovers in the inbox.
  Session s{worker,
            *worker.link,
            heard,
            std::make_shared<GuardedConnection>(connection, worker.timing(), heard, worker.stop),
            ++worker.connections,
            runtime_of(executor)};
  remote_transport_trace("connected");
  worker.options->wakes->relinking(worker.route_id, false);
  // Started before the set-up steps, so that answers arriving during them are stamped on time. It
  // shares ownership of what it uses and may outlive this call.
  auto reader = read_relay(connection, worker.inbox_sender, s.number, worker.timing().clock, heard);
  fw::spawn(executor, std::move(reader), "relay reader");

  auto setting_up = carry_out(s, s.link.connected(start));
  co_await std::move(setting_up);
  if (s.link.leaving()) {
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
  // Sealing needs the phone's key. A route that has none yet gets its metadata through the
  // greeting after the first counted frame.
  if (keyed && *keyed) {
    const RouteWake own = RouteWake::of_worker(worker.wake_marked);
    auto metadata = queue_local_metadata_if_changed(*worker.core, worker.route_id, own);
    (void)co_await std::move(metadata);
  }

  auto looping = connected_loop(s);
  co_await std::move(looping);
  // Releases are normally saved after a short delay, but no tick comes after the loop, so what is
  // still unsaved is written now.
  auto saving = core_calls::save_releases(*worker.core);
  co_await std::move(saving);

  const LinkExit exit = s.link.exit();
  // Followers outlive the phone's absence this makes, unless the worker is on its way out.
  worker.options->wakes->relinking(worker.route_id, exit == LinkExit::None);
  auto marking = core_calls::set_connected(*worker.core, worker.route_id, false);
  (void)co_await std::move(marking);
  connection->close();
  // A frame that failed the same way as on the previous connection is not a sign of life.
  const auto& failure = s.link.failure();
  const bool same_failure = failure && failure == worker.last_failure;
  // An empty failure is stored too, so the same failure counts as repeated only on two connections
  // in a row.
  worker.last_failure = failure;

  std::uint32_t pause = 0;
  switch (exit) {
    case LinkExit::Stop:
      co_return Next::Stop;
    case LinkExit::Forget: {
      auto forgetting = forget_route(worker);
      const bool forgotten = co_await std::move(forgetting);
      if (forgotten) co_return Next::End;
      // The route is still there, so the worker has to come back and try again, with the pause of
      // a failed attempt.
      pause = worker.backoff.after_failure();
      break;
    }
    case LinkExit::SequenceGap:
      // The relay will not take this route's frames as they stand; keep the route and ask again
      // after the longest pause.
      remote_transport_trace("fatal_protocol_error:sequence_gap");
      (void)worker.backoff.after_failure();
      pause = Backoff::kMaxSeconds;
      break;
    case LinkExit::None:
      // With the back-off at 4 s, a live link brings the pause down to 1 s; a repeated failure
      // waits the 4 s and doubles the next pause, up to the cap.
      pause = worker.backoff.after_connection(s.link.link_alive() && !same_failure);
      break;
  }
  auto pausing = wait_or_stop(worker, pause);
  const bool stopped = co_await std::move(pausing);
  co_return stopped ? Next::Stop : Next::Attempt;
}

}  // namespace tenvora_remote_transport
