/*
 * Runs a sidecar task against a fake agent server, a manual clock and a phone that opens its own
 * frames. A test queues events through FakeSidecar, whose sessions hand them to the bridge and
 * record what it writes back. The bridge's events wait in the core as pending frames; a relay
 * thread drains them, opens them as the phone and wakes waiting senders. start builds a new core
 * and launches the job, so it comes before the calls that use either. Test, bridge and relay run
 * on different threads, and the written texts, the seen events and the save log each have a mutex.
 */
#include "bridge_fixture.hpp"

#include <thread>

#include "tenvora_remote/clock.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/state/state_store.hpp"

namespace bridge_test {

using namespace tenvora_remote;
using fw::net::WsEvent;
using tenvora_remote::protocol::RelayFrame;

namespace {

// Keeps the last saved state for load and notes the pending sequences of each save. The log is
// shared with the fixture, which reads it from the test's thread and keeps it when start makes
// another store.
class MemoryStore final : public RemoteStateStore {
 public:
  explicit MemoryStore(std::shared_ptr<SaveLog> log) : log_(std::move(log)) {}
  tenvora::Result<std::optional<PersistedRemoteState>> load() override { return state_; }
  tenvora::Result<void> save(const PersistedRemoteState& state) override {
    state_ = state;
    // One list for the whole save, across devices: frames 4 and 5 waiting give {4, 5}, and a save
    // with nothing waiting still adds an empty list.
    std::vector<std::uint64_t> pending;
    for (const auto& device : state.devices)
      for (const auto& frame : device.pending) pending.push_back(frame.sequence);
    std::lock_guard lock(log_->mutex);
    log_->pending.push_back(std::move(pending));
    return {};
  }

 private:
  std::shared_ptr<SaveLog> log_;
  std::optional<PersistedRemoteState> state_;
};

}  // namespace

// Holds only a reference, so the FakeSidecar must outlive its sessions. Sessions of one fake share
// its inbox and its written texts: one opened later reads on where the earlier one stopped.
class FakeSidecar::Session final : public SidecarSession {
 public:
  explicit Session(FakeSidecar& fake) : fake_(fake) {}
  boost::asio::awaitable<tenvora::Result<WsEvent>> receive() override {
    auto receiving = fake_.inbox_->receive();
    auto received = co_await std::move(receiving);
    // No value means that end() dropped the sender; the bridge sees that as a closed socket. An
    // error passed to send() is a value and reaches the bridge as it is.
    if (!received) co_return tenvora::fail(tenvora::ErrorKind::Closed, "closed");
    co_return std::move(*received);
  }
  boost::asio::awaitable<tenvora::Result<void>> send_text(std::string text) override {
    bool stall = false;
    {
      // The flag is copied so that the lock is released before the wait below. A mutex held across
      // co_await would block the test's calls, and the coroutine could resume on a thread that
      // does not own it.
      std::lock_guard lock(fake_.mutex_);
      stall = fake_.stall_writes_;
    }
    if (stall) {
      // Nothing is ever sent on it: only giving up ends the wait.
      auto waiting = fake_.stall_->receive();
      (void)co_await std::move(waiting);
    }
    std::lock_guard lock(fake_.mutex_);
    // Asked for at each write, so a test can switch failures on and off in mid-session. A failed
    // write is not recorded and does not wake wait_written.
    if (fake_.fail_writes_) co_return tenvora::fail(tenvora::ErrorKind::Closed, "closed");
    fake_.written_.push_back(std::move(text));
    fake_.changed_.notify_all();
    co_return tenvora::Result<void>();
  }

 private:
  FakeSidecar& fake_;
};

FakeSidecar::FakeSidecar() {
  auto [sender, receiver] = fw::channel<tenvora::Result<WsEvent>>(1024);
  to_desktop_ = std::move(sender);
  inbox_ = std::make_shared<fw::Receiver<tenvora::Result<WsEvent>>>(std::move(receiver));
  auto [stall_sender, stall] = fw::channel<int>(1);
  // Kept as long as the fake lives: dropping this sender would close the channel and end the
  // stalled writes' wait.
  stall_sender_ = std::move(stall_sender);
  stall_ = std::make_shared<fw::Receiver<int>>(std::move(stall));
}

void FakeSidecar::stall_writes() {
  std::lock_guard lock(mutex_);
  stall_writes_ = true;
}

void FakeSidecar::say(std::string text) {
  send(WsEvent{fw::net::WsEventKind::Text, std::move(text), std::nullopt});
}

void FakeSidecar::send(tenvora::Result<WsEvent> event) {
  ASSERT_TRUE(to_desktop_.try_send(std::move(event)).ok());
}

void FakeSidecar::end() {
  to_desktop_ = {};
}

void FakeSidecar::fail_writes(bool fail) {
  std::lock_guard lock(mutex_);
  fail_writes_ = fail;
}

std::vector<std::string> FakeSidecar::written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

// The predicate is checked before the first wait, so texts written earlier count too. False means
// that the limit passed with fewer than count texts.
bool FakeSidecar::wait_written(std::size_t count, std::chrono::seconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return written_.size() >= count; });
}

std::unique_ptr<SidecarSession> FakeSidecar::session() {
  return std::make_unique<Session>(*this);
}

BridgeFixture::BridgeFixture() {
  ::unsetenv("TENVORA_REMOTE_TRACE");
  task = SidecarTask{route,           "task-1",
                     "phone-session", "remote_local_session",
                     "hello",         millis_since_epoch(clock->now())};
  options.timing.clock = clock;
  // The sidecar member is read when the bridge opens a session, not here, so a fake the test puts
  // in its place before then is used.
  options.open = [this](const SidecarConfig&, const std::string&)
      -> boost::asio::awaitable<tenvora::Result<std::unique_ptr<SidecarSession>>> {
    co_return sidecar->session();
  };
  options.artifacts =
      [this](const SidecarTask&) -> boost::asio::awaitable<std::vector<PublishedFile>> {
    // Counted on a runtime thread while the test may read it, hence the atomic.
    ++publish_calls;
    co_return std::vector<PublishedFile>(artifacts.begin(), artifacts.end());
  };
}

BridgeFixture::~BridgeFixture() {
  // Whatever still runs ends with its socket and commands.
  sidecar->end();
  handle_ = {};
  // The relay still runs during this wait, because the job may need room that only a drain frees.
  // The future is not valid when start never ran or result() already took the value. The wait is
  // bounded, so a job that does not end cannot hold the destructor here for good.
  if (ended_.valid()) ended_.wait_for(std::chrono::seconds(10));
  relaying_ = false;
  // Joined before the members go: the thread uses the core and the runtime, and destroying a
  // joinable std::thread ends the program.
  if (relay_.joinable()) relay_.join();
}

void BridgeFixture::start(std::string content) {
  // The relay's thread reads the core: never while it is replaced.
  std::unique_lock relaying(relay_mutex_);
  // The saved state and the running state below start out equal: one paired phone and one task
  // record with the ids of task, by which record() finds it again.
  PersistedRemoteState state = PersistedRemoteState::fresh(make_desktop());
  state.devices.push_back(device_for(phone, true));
  PersistedRemoteTask record;
  record.route_id = route;
  record.task_id = task.task_id;
  record.remote_session_id = task.remote_session_id;
  record.local_session_id = task.local_session_id;
  record.created_at_ms = task.started_at_ms;
  state.tasks.push_back(record);
  auto store = std::make_shared<MemoryStore>(saves_);
  (void)store->save(state);
  {
    std::lock_guard lock(saves_->mutex);
    // Drops the save made just above and those of an earlier start, so saved_pending() begins with
    // this turn.
    saves_->pending.clear();
  }
  RuntimeState runtime;
  runtime.persisted = state;
  core = std::make_shared<RemoteCore>(
      store, nullptr, make_desktop(), std::move(runtime),
      SidecarConfig{sidecar_url, sidecar_token, "Studio Desktop", "macos", "0.1.15"}, nullptr,
      "https://relay.tenvora.example",
      RemoteCoreLinks{nullptr, clock, runtime_.blocking_executor()});
  (void)run(core->set_connected(route, true));
  // Has to precede the copy of the options below, or the job would get the previous core.
  options.core = core;
  {
    std::lock_guard lock(seen_mutex_);
    seen_.clear();
  }
  // The core is whole again, so a relay thread left from an earlier start may go on.
  relaying.unlock();
  // The relay takes the turn's frames as they come, as a healthy link does.
  if (!relay_.joinable()) {
    // Set before the thread starts, or its loop could see false and end at once. Later starts
    // reuse the running thread.
    relaying_ = true;
    relay_ = std::thread([this] {
      while (relaying_) {
        relay_once();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  task.content = std::move(content);
  auto [handle, receiver] = make_job_channel();
  handle_ = std::move(handle);
  // The job gets its own copy: changes a test makes to options after start do not reach it.
  auto shared = std::make_shared<const SessionBridgeOptions>(options);
  auto wake = RouteWake::of_route(wakes, route);
  ended_ =
      boost::asio::co_spawn(boost::asio::make_strand(runtime_.executor()),
                            optional_of(run_sidecar_task_inner(
                                std::move(shared), task, std::move(receiver), std::move(wake))),
                            boost::asio::use_future);
}

// Gives nothing while the job still runs, and also once the result was taken: get() leaves the
// future invalid, so the value can be had only once.
std::optional<tenvora::Result<void>> BridgeFixture::result(std::chrono::seconds limit) {
  if (!ended_.valid() || ended_.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return *ended_.get();
}

// Called by the relay thread and by events(): takes all pending frames out of the core, opens them
// and adds them to the seen events.
void BridgeFixture::relay_once() {
  // One drain at a time, so the phone sees the frames in their order.
  std::lock_guard relaying(relay_mutex_);
  // As a relay that takes every frame at once: released, and the senders waiting told.
  DeviceChange<std::vector<PersistedPendingFrame>> drain =
      [](PersistedDevice& device,
         std::vector<PersistedRemoteTask>&) -> tenvora::Result<std::vector<PersistedPendingFrame>> {
    // Accepts up to the newest frame: with 4, 5 and 6 pending the accepted sequence becomes 6.
    // With none pending it stays as it was.
    if (!device.pending.empty())
      device.last_relay_accepted_sequence = device.pending.back().sequence;
    return std::exchange(device.pending, {});
  };
  auto drained = run(core->update_device(route, std::move(drain)));
  if (!drained || drained->empty()) return;
  std::vector<tenvora_remote::protocol::RemoteEvent> opened_now;
  for (const auto& frame : *drained) {
    // Frames that do not decode, carry no ciphertext or cannot be opened are passed over; they are
    // gone from the core but do not show up in events().
    auto decoded = RelayFrame::decode(frame.raw);
    if (!decoded) continue;
    const auto* c = std::get_if<RelayFrame::Ciphertext>(&decoded->value);
    if (c == nullptr) continue;
    auto opened = phone_open(phone, make_desktop(), c->frame);
    if (opened) opened_now.push_back(std::move(*opened));
  }
  {
    std::lock_guard lock(seen_mutex_);
    for (auto& e : opened_now) seen_.push_back(std::move(e));
  }
  // Comes after the frames left the core, so a sender woken by it finds the room already there.
  wakes->room_freed(route);
}

// Measured in real time, as the manual clock moves only when a test advances it. After 10 seconds
// it returns what there is, which may be fewer than count; a count of 0 returns after a single
// drain.
std::vector<tenvora_remote::protocol::RemoteEvent> BridgeFixture::events(std::size_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    relay_once();
    {
      std::lock_guard lock(seen_mutex_);
      if (seen_.size() >= count || std::chrono::steady_clock::now() >= until) return seen_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<std::vector<std::uint64_t>> BridgeFixture::saved_pending() const {
  std::lock_guard lock(saves_->mutex);
  return saves_->pending;
}

std::vector<std::string> BridgeFixture::event_types(std::size_t count) {
  std::vector<std::string> types;
  for (const auto& e : events(count)) types.emplace_back(e.payload.event_type());
  return types;
}

// Gives a copy, made while the core's state is locked. An empty record means that the lock failed
// or no task has this id.
PersistedRemoteTask BridgeFixture::record() {
  auto state = core->lock_state();
  if (!state) return {};
  for (const auto& t : (*state)->persisted.tasks)
    if (t.task_id == task.task_id) return t;
  return {};
}

void BridgeFixture::change_record(
    const std::function<void(tenvora_remote::PersistedRemoteTask&)>& change) {
  // Capturing by reference is fine because run() blocks until the update is done, so change
  // outlives its use.
  DeviceChange<bool> changing =
      [&](PersistedDevice&, std::vector<PersistedRemoteTask>& tasks) -> tenvora::Result<bool> {
    for (auto& t : tasks)
      if (t.task_id == task.task_id) change(t);
    return true;
  };
  ASSERT_TRUE(run(core->update_device(route, std::move(changing))).ok());
}

fw::OneShotReceiver<tenvora::Result<void>> BridgeFixture::command(LocalCommand command) {
  auto [reply, receiver] = fw::oneshot<tenvora::Result<void>>();
  // The reply sender goes into whichever command the variant holds, so each alternative needs a
  // reply member.
  std::visit([&](auto& c) { c.reply = std::move(reply); }, command.value);
  EXPECT_TRUE(handle_.try_send(std::move(command)).ok());
  // The move is needed: a structured binding is not moved from implicitly on return.
  return std::move(receiver);
}

// The outer result tells whether a reply came at all, the inner one how the command went.
tenvora::Result<tenvora::Result<void>> BridgeFixture::reply_of(
    fw::OneShotReceiver<tenvora::Result<void>>& receiver) {
  return run(receiver.receive());
}

void BridgeFixture::advance(std::chrono::milliseconds by, std::size_t sleepers) {
  // Time moves only once the bridge is asleep. Moved earlier, it would be past before the sleep
  // began, and that sleep would count from the later time and not end.
  ASSERT_TRUE(clock->wait_for_sleepers(sleepers));
  clock->advance(by);
}

std::uint64_t BridgeFixture::now_ms() const {
  return millis_since_epoch(clock->now());
}

}  // namespace bridge_test
