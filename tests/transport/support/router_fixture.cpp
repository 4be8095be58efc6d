/*
 * Drives the event router with opened events while scripted coroutines stand in for the turns on
 * the agent server. dispatch() hands an event to router_, which gets its turns from
 * FakeTurns::turn(); turns and test share one State, where a turn records what it acted on and
 * from which serve() and finish() reach it. What the desktop queued is read from the core's
 * pending frames and opened as the phone would. Tests edit state() first, then call start(), which
 * creates the core and the router. Limits here count real time, while the core and the router's
 * timing use the manual clock.
 */
#include "router_fixture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <sstream>

#include "framework/async/channel.hpp"
#include "framework/async/timeout.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"
#include "tenvora_remote_transport/link/pending_frames.hpp"
#include "tenvora_remote_transport/router/event_router.hpp"
#include "worker_fixture.hpp"

namespace transport_test {

using namespace tenvora_remote;
using namespace tenvora_remote_transport;
using tenvora_remote::protocol::RelayFrame;

// Held by shared_ptr in FakeTurns and in each running turn. The mutex guards the fields, and
// changed is notified whenever started or seen grows.
struct FakeTurns::State {
  enum class Control { Serve, Finish };
  struct Signal {
    Control what = Control::Serve;
    tenvora::Result<void> result;
  };
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<SidecarTask> started;
  std::vector<std::string> seen;
  // The last sender of each turn's control channel, by task id, so dropping an entry closes that
  // channel. Entries stay after a turn has ended, which lets finish() be called for it again
  // without failing the test.
  std::map<std::string, fw::Sender<Signal>> controls;
  // Replies a silent turn keeps, so they are never answered nor dropped.
  std::vector<LocalCommand::Reply> kept;

  void note(std::string what) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(what));
    changed.notify_all();
  }
};

namespace {

using State = FakeTurns::State;

// Gives the kind and the rest without the request id, which act() inserts after the first space. A
// plan approved without feedback ends in a space: "plan approved ".
std::string describe(const LocalInteractionResponse& response) {
  using R = LocalInteractionResponse;
  if (const auto* d = std::get_if<R::Directory>(&response.value))
    return std::string("directory ") + (d->granted ? "granted" : "refused");
  if (const auto* q = std::get_if<R::Question>(&response.value)) return "question " + q->answer;
  const auto& p = std::get<R::Plan>(response.value);
  return std::string("plan ") + (p.approved ? "approved" : "rejected") + " " + p.feedback;
}

// Acts on one command; true when the turn ends with it.
bool act(State& state, const FakeTurns::Script& script, LocalCommand command) {
  if (auto* interrupt = std::get_if<LocalCommand::Interrupt>(&command.value)) {
    state.note("interrupt");
    interrupt->reply.send(tenvora::Result<void>());
    return true;
  }
  LocalCommand::Reply* reply = nullptr;
  std::string what;
  if (auto* approval = std::get_if<LocalCommand::Approval>(&command.value)) {
    // take() is false when the answer was withdrawn before the turn got to it; it is then recorded
    // as void, gets no reply, and the turn goes on.
    if (!approval->claim.take()) {
      state.note("void approval " + approval->approval_id);
      return false;
    }
    what = "approval " + approval->approval_id + " " + approval->decision;
    reply = &approval->reply;
  } else {
    auto& interaction = std::get<LocalCommand::Interaction>(command.value);
    if (!interaction.claim.take()) {
      state.note("void interaction " + interaction.request_id);
      return false;
    }
    // "<kind> <id> <rest>": the kind leads the description.
    std::string described = describe(interaction.response);
    // For request q1 answered with yes, described is "question yes" and space is 8, so what
    // becomes "question q1 yes".
    const auto space = described.find(' ');
    what = described.substr(0, space) + " " + interaction.request_id + described.substr(space);
    reply = &interaction.reply;
  }
  // Noted before the reply is sent, so a test that has seen the reply also finds the entry in
  // seen().
  state.note(what);
  if (script.silent) {
    std::lock_guard lock(state.mutex);
    state.kept.push_back(std::move(*reply));
  } else {
    reply->send(script.reply);
  }
  return false;
}

// The arguments are taken by value because the coroutine's frame must own them after turn()'s
// function has returned. While serving, it races commands against the test's signals; while held,
// it waits for signals alone and leaves the commands unread.
boost::asio::awaitable<tenvora::Result<void>> fake_turn(std::shared_ptr<State> state,
                                                        FakeTurns::Script script, SidecarTask task,
                                                        LocalTaskReceiver commands) {
  auto control = fw::channel<State::Signal>(8);
  {
    std::lock_guard lock(state->mutex);
    // Registered under the same lock that makes started grow, so a test coming back from
    // wait_started() can call serve() or finish() at once. A second turn of the same task id
    // replaces the first one's sender.
    state->controls[task.task_id] = control.first;
    state->started.push_back(task);
    state->changed.notify_all();
  }
  control.first = {};
  bool serving = script.serving;
  for (;;) {
    if (!serving) {
      auto waiting = control.second.receive();
      auto signal = co_await std::move(waiting);
      if (!signal) co_return tenvora::Result<void>();
      if (signal->what == State::Control::Finish) co_return signal->result;
      serving = true;
      continue;
    }
    auto next_command = commands.receive();
    auto next_signal = control.second.receive();
    auto racing = fw::race(std::move(next_command), std::move(next_signal));
    auto raced = co_await std::move(racing);
    // Each half of the race is an optional around the received optional: the outer one is empty if
    // that side did not finish, the inner one if its channel closed.
    if (raced.first && *raced.first) {
      if (act(*state, script, std::move(raced.first->value()))) co_return tenvora::Result<void>();
    } else if (raced.first) {
      // Nobody can command it any more: it waits for the test alone.
      serving = false;
    }
    if (raced.second && *raced.second) {
      if (raced.second->value().what == State::Control::Finish)
        co_return raced.second->value().result;
    }
  }
}

}  // namespace

FakeTurns::FakeTurns() : state_(std::make_shared<State>()) {}

// A turn still held ends with its control channel: without it, its wait would be kept by the
// channel its own state holds open, and outlive the test.
FakeTurns::~FakeTurns() {
  // Declared before the lock and so destroyed after it: the senders go when the mutex is already
  // free, and a turn woken by that can take it.
  std::map<std::string, fw::Sender<State::Signal>> controls;
  std::lock_guard lock(state_->mutex);
  controls.swap(state_->controls);
}

SidecarTurn FakeTurns::turn() {
  // The script is copied as a turn starts, so changing it later reaches only turns started
  // afterwards. The function uses this, so it must not be called once the FakeTurns object is
  // gone.
  return [this](SidecarTask task, LocalTaskReceiver commands,
                RouteWake) -> boost::asio::awaitable<tenvora::Result<void>> {
    return fake_turn(state_, script, std::move(task), std::move(commands));
  };
}

std::vector<SidecarTask> FakeTurns::started() const {
  std::lock_guard lock(state_->mutex);
  return state_->started;
}

std::vector<std::string> FakeTurns::seen() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

void FakeTurns::serve(const std::string& task_id) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->controls.find(task_id);
  if (found == state_->controls.end()) return ADD_FAILURE() << "no turn of " << task_id;
  (void)found->second.try_send(State::Signal{State::Control::Serve, {}});
}

void FakeTurns::finish(const std::string& task_id, tenvora::Result<void> result) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->controls.find(task_id);
  if (found == state_->controls.end()) return ADD_FAILURE() << "no turn of " << task_id;
  (void)found->second.try_send(State::Signal{State::Control::Finish, std::move(result)});
}

bool FakeTurns::wait_started(std::size_t count, std::chrono::seconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->started.size() >= count; });
}

bool FakeTurns::wait_seen(std::size_t count, std::chrono::seconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->seen.size() >= count; });
}

RouterFixture::RouterFixture() {
  ::unsetenv("TENVORA_REMOTE_TRACE");
  std::ostringstream name;
  name << "tenvora-router-" << ::getpid() << "-" << this;
  folder = std::filesystem::temp_directory_path() / name.str();
  std::filesystem::create_directories(folder);
  initial_ = PersistedRemoteState::fresh(make_desktop());
  initial_.devices.push_back(device_for(phone, /*exchange_known=*/true));
  timing.clock = clock;
}

RouterFixture::~RouterFixture() {
  // Every job still running is ended, and awaited, before its state file goes.
  for (const auto& task : turns.started()) turns.finish(task.task_id);
  local_tasks_.clear();
  // live_ is asked because local_tasks_ was just emptied and no longer tells which jobs still run.
  const bool ended = wait_until([&] {
    for (const auto& task : turns.started()) {
      if (live_->alive(task.route_id, task.remote_session_id, task.task_id)) return false;
    }
    return true;
  });
  EXPECT_TRUE(ended) << "a job did not end";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// Copies initial_ into the store and the core, so edits through state() count only before this
// call. It returns once the route has been marked connected.
void RouterFixture::start() {
  secrets = std::make_shared<MemorySecretStore>();
  (void)secrets->save_capability(route, {SecretText("capability-token")});
  store = std::make_shared<FlakyStore>(folder / "remote.json");
  core = make_test_core(store, secrets, initial_,
                        RemoteCoreLinks{app_events(app_), clock, runtime_.blocking_executor()});
  if (sidecars) {
    router_ = event_router(TurnSource([turn = turns.turn()](const RouteContext&) { return turn; }),
                           ArtifactSource(), sidecars);
  } else {
    router_ = event_router(turns.turn());
  }
  // The phone is online, as on a working connection.
  auto marking = core->set_connected(route, true);
  auto marked =
      boost::asio::co_spawn(runtime_.executor(), std::move(marking), boost::asio::use_future);
  EXPECT_TRUE(marked.get());
}

boost::asio::awaitable<tenvora::Result<void>> RouterFixture::run(RemoteEvent event) {
  // The context lives in this coroutine's frame, as the event does, because the router works on
  // them across its suspensions.
  RouteContext context{core,
                       route,
                       RouteWake::of_worker(marked_),
                       RouteWake::of_route(wakes_, route),
                       local_tasks_,
                       *live_,
                       timing};
  auto routing = router_(context, event);
  auto routed = co_await std::move(routing);
  co_return routed;
}

std::future<tenvora::Result<void>> RouterFixture::dispatch_async(EventPayload payload) {
  RemoteEvent event = event_with(phone.key_id, std::move(payload), session);
  // Each dispatch has its own strand: its own steps never overlap, but two dispatches may run at
  // the same time.
  auto strand = boost::asio::make_strand(runtime_.executor());
  auto running = run(std::move(event));
  return boost::asio::co_spawn(strand, std::move(running), boost::asio::use_future);
}

tenvora::Result<void> RouterFixture::dispatch(EventPayload payload) {
  auto done = dispatch_async(std::move(payload));
  // This limit is real time, so an event whose handling sleeps on the manual clock runs into it
  // unless another thread moves the clock; dispatch_async() with advance() serves that case.
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the dispatch did not end";
    return tenvora::fail("the dispatch did not end");
  }
  return done.get();
}

std::vector<RemoteEvent> RouterFixture::sent() {
  auto device = core->device(route);
  if (device) {
    for (const auto& pending : device->pending) {
      auto frame = RelayFrame::decode(pending.raw);
      if (!frame) continue;
      const auto* c = std::get_if<RelayFrame::Ciphertext>(&frame->value);
      if (c == nullptr) continue;
      auto opened = phone_open(phone, make_desktop(), c->frame);
      // Keyed by sequence, so a frame met on an earlier call is not added twice and the result is
      // in sequence order. If 4 and 5 were read before their acceptance, they are still returned
      // when only 6 is pending.
      if (opened) queued_.emplace(pending.sequence, std::move(*opened));
    }
  }
  std::vector<RemoteEvent> events;
  for (const auto& [sequence, event] : queued_) events.push_back(event);
  return events;
}

// Calls sent() first, because accepted frames leave the pending list and could not be opened from
// it afterwards. Each acceptance is awaited before the next one starts.
void RouterFixture::accept_all() {
  (void)sent();
  auto device = core->device(route);
  ASSERT_TRUE(device);
  for (const auto& frame : device->pending) {
    auto accepting = tenvora_remote_transport::accept_outgoing(*core, route, frame.sequence);
    auto accepted =
        boost::asio::co_spawn(runtime_.executor(), std::move(accepting), boost::asio::use_future);
    ASSERT_TRUE(accepted.get());
  }
}

std::vector<std::string> RouterFixture::sent_types() {
  std::vector<std::string> types;
  for (const auto& e : sent()) types.emplace_back(e.payload.event_type());
  return types;
}

std::vector<PersistedRemoteTask> RouterFixture::tasks() {
  auto state = core->lock_state();
  if (!state) return {};
  return (*state)->persisted.tasks;
}

PersistedRemoteTask RouterFixture::task(const std::string& task_id) {
  for (const auto& t : tasks()) {
    if (t.task_id == task_id) return t;
  }
  ADD_FAILURE() << "no record of " << task_id;
  return {};
}

bool RouterFixture::busy() {
  auto state = core->lock_state();
  return state && (*state)->busy.contains(route);
}

bool RouterFixture::connected() {
  return core->is_connected(route);
}

bool RouterFixture::wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void RouterFixture::advance(std::chrono::milliseconds by, std::size_t sleepers) {
  // Time moves only once enough sleepers wait, so that the move reaches them. If too few come, the
  // assertion returns from here with the clock unmoved.
  ASSERT_TRUE(clock->wait_for_sleepers(sleepers));
  clock->advance(by);
}

}  // namespace transport_test
