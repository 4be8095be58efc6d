/*
 * Runs a route worker for one phone against a FakeConnector, a manual clock and a store that is in
 * memory unless the test sets another. start() builds the core and the options from the fixture's
 * fields and spawns the worker; the test then speaks as the phone with phone_frame(), queues
 * desktop events with queue() and reads them back from a link's texts with events_in(). queue()
 * and device() need the core that start() makes. Teardown keeps one order: stop the worker, wait
 * for it, then close the clock.
 */
#include "worker_fixture.hpp"

#include <map>
#include <set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/service/remote_events.hpp"
#include "tenvora_remote/state/state_store.hpp"
#include "tenvora_remote_transport/link/local_metadata.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"

namespace transport_test {

using namespace tenvora_remote;
using tenvora_remote::protocol::RelayFrame;

namespace {

// Keeps the state in memory; the worker's saves are what the tests look at.
class MemoryStore final : public RemoteStateStore {
 public:
  tenvora::Result<std::optional<PersistedRemoteState>> load() override { return state_; }
  tenvora::Result<void> save(const PersistedRemoteState& state) override {
    state_ = state;
    return {};
  }

 private:
  std::optional<PersistedRemoteState> state_;
};

}  // namespace

// The state goes both to the store and into the core, so that the two start out equal; what the
// store held before is replaced.
std::shared_ptr<RemoteCore> make_test_core(std::shared_ptr<RemoteStateStore> store,
                                           std::shared_ptr<SecretStore> secrets,
                                           const PersistedRemoteState& state,
                                           RemoteCoreLinks links) {
  (void)store->save(state);
  RuntimeState runtime;
  runtime.persisted = state;
  return std::make_shared<RemoteCore>(
      std::move(store), std::move(secrets), make_desktop(), std::move(runtime),
      SidecarConfig{"ws://127.0.0.1:9", std::string(64, 'a'), "Studio Desktop", "macos", "0.1.15"},
      nullptr, "https://relay.tenvora.example", std::move(links));
}

WorkerFixture::WorkerFixture() {
  ::unsetenv("TENVORA_REMOTE_TRACE");
  initial_ = PersistedRemoteState::fresh(make_desktop());
  initial_.devices.push_back(device_for(phone, /*exchange_known=*/false));
}

WorkerFixture::~WorkerFixture() {
  stop();
  (void)joined();
  clock->close();
}

// Gives the next case a new clock, relay and paired device, and drops the store so that start()
// makes a new one. The types already gathered for routed() stay, as do refused_types and router.
void WorkerFixture::reset_for_case() {
  stop();
  (void)joined();
  // Work the worker left behind (jobs it gave up on, a crash's half-done steps) ends rather than
  // waiting on a clock no one will move again.
  clock->close();
  handle_.reset();
  clock = std::make_shared<fw::ManualClock>();
  relay = std::make_shared<FakeConnector>();
  store.reset();
  initial_ = PersistedRemoteState::fresh(make_desktop());
  initial_.devices.push_back(device_for(phone, false));
}

// Turns the constructor's device, whose exchange key is unknown, into one that already took
// sequence 1 from the phone. It has an effect only before start(), which copies initial_.
void WorkerFixture::phone_has_spoken() {
  initial_.devices[0].peer_exchange_public_key = phone.exchange_text;
  initial_.devices[0].last_incoming_sequence = 1;
  // Made from the same three strings as the SidecarConfig in make_test_core(); change both
  // together, or the stored fingerprint no longer matches the desktop's details.
  initial_.devices[0].last_local_metadata_hash =
      tenvora_remote_transport::local_metadata_fingerprint("Studio Desktop", "macos", "0.1.15");
}

void WorkerFixture::start() {
  (void)keychain->save_capability(route, {SecretText("capability-token")});
  // A store set by the test is kept, but make_test_core() saves initial_ over its content, on a
  // second start() too.
  if (!store) store = std::make_shared<MemoryStore>();
  core = make_test_core(store, keychain, initial_,
                        RemoteCoreLinks{app_events(app_), clock, runtime_.blocking_executor()});
  auto built = std::make_shared<tenvora_remote_transport::TransportOptions>();
  built->connector = relay;
  built->timing.clock = clock;
  built->blocking = runtime_.blocking_executor();
  built->live_jobs = live_jobs;
  built->router = [this](
                      tenvora_remote_transport::RouteContext&,
                      const RemoteEvent& event) -> boost::asio::awaitable<tenvora::Result<void>> {
    // A refused type fails before it is recorded, so routed() lists only the types that were let
    // through.
    const std::string type(event.payload.event_type());
    if (std::find(refused_types.begin(), refused_types.end(), type) != refused_types.end()) {
      co_return tenvora::fail(tenvora::ErrorKind::Refused, "refused " + type);
    }
    std::lock_guard lock(routed_mutex_);
    routed_.push_back(type);
    co_return tenvora::Result<void>();
  };
  // With a router of the test's own, nothing is added to routed_ any more.
  if (router) built->router = router;
  options = built;
  handle_ = tenvora_remote_transport::spawn_route_worker(options, core, route, runtime_.executor());
}

void WorkerFixture::stop() {
  if (handle_) handle_->stop();
}

// True at once when no worker was started. False means only that the limit passed; the worker may
// still be running.
bool WorkerFixture::joined(std::chrono::seconds limit) {
  if (!handle_) return true;
  fw::JoinHandle join = handle_->ended();
  auto waiting = boost::asio::co_spawn(runtime_.executor(), join.join(), boost::asio::use_future);
  return waiting.wait_for(limit) == std::future_status::ready;
}

PersistedDevice WorkerFixture::device() {
  auto found = core->device(route);
  return found ? *found : PersistedDevice{};
}

std::vector<std::string> WorkerFixture::routed() const {
  std::lock_guard lock(routed_mutex_);
  return routed_;
}

// The text is in the form FakeLink::deliver_text() takes. The caller picks sequence and ack
// freely, so a test can also repeat or skip a sequence.
std::string WorkerFixture::phone_frame(std::uint64_t sequence, std::uint64_t ack,
                                       EventPayload payload) {
  RemoteEvent event = event_with(phone.key_id, std::move(payload), "phone-session");
  auto frame =
      phone_seal(phone, make_desktop(), sequence, event, knob([&](PhoneSeal& k) { k.ack = ack; }));
  return *RelayFrame::encode(RelayFrame{RelayFrame::Ciphertext{std::move(frame)}});
}

// A caller can keep seen across links: if one link carried 3 and the next carries 3 and 4, the
// second call returns only 4. A sequence counts as seen even if its frame cannot be opened.
std::vector<RemoteEvent> WorkerFixture::events_in(const std::vector<std::string>& texts,
                                                  std::set<std::uint64_t>& seen) {
  std::vector<RemoteEvent> events;
  for (const std::string& text : texts) {
    auto frame = RelayFrame::decode(text);
    if (!frame) continue;
    const auto* c = std::get_if<RelayFrame::Ciphertext>(&frame->value);
    // A frame sent again after a reconnect is the same event.
    if (c == nullptr || !seen.insert(c->frame.sequence).second) continue;
    auto opened = phone_open(phone, make_desktop(), c->frame);
    if (opened) events.push_back(std::move(*opened));
  }
  return events;
}

// Starts with an empty set, so a frame sent again on a second link is reported for both.
std::vector<RemoteEvent> WorkerFixture::events_sent(const FakeLink& link) {
  std::set<std::uint64_t> seen;
  return events_in(link.sent(), seen);
}

void count_task_failures(const std::vector<RemoteEvent>& events,
                         std::map<std::string, int>& failures) {
  for (const auto& event : events)
    if (const auto* failed =
            std::get_if<tenvora_remote::protocol::TaskFailed>(&event.payload.value))
      ++failures[failed->task_id];
}

// For sends that may wait on the clock: the test holds the future while it calls advance(). The
// lambda captures nothing, since captures would go with the lambda object on return while the
// coroutine still runs.
std::future<tenvora::Result<void>> WorkerFixture::queue_reliably(EventPayload payload) {
  // The coroutine owns its arguments: the caller's may be gone before it ends.
  auto sending = [](std::shared_ptr<RemoteCore> core,
                    std::shared_ptr<const tenvora_remote_transport::TransportOptions> options,
                    std::string route_id,
                    EventPayload event) -> boost::asio::awaitable<tenvora::Result<void>> {
    auto wake = tenvora_remote_transport::RouteWake::of_route(options->wakes, route_id);
    const std::string session = "phone-session";
    auto queueing = tenvora_remote_transport::send_event_reliably(*core, options->timing, route_id,
                                                                  session, std::move(event), wake);
    auto queued = co_await std::move(queueing);
    co_return queued;
  };
  return boost::asio::co_spawn(runtime_.executor(),
                               sending(core, options, route, std::move(payload)),
                               boost::asio::use_future);
}

bool WorkerFixture::queue(EventPayload payload) {
  auto wake = tenvora_remote_transport::RouteWake::of_route(options->wakes, route);
  // Named: the coroutine keeps references to its arguments until it has run.
  const std::string session = "phone-session";
  auto sending =
      tenvora_remote_transport::send_event(*core, route, session, std::move(payload), wake);
  auto done =
      boost::asio::co_spawn(runtime_.executor(), std::move(sending), boost::asio::use_future);
  // Blocks the test's thread without a limit, so a send that needs the clock moved belongs in
  // queue_reliably().
  auto result = done.get();
  if (!result) ADD_FAILURE() << result.error();
  return result.ok();
}

void WorkerFixture::advance(std::chrono::milliseconds by, std::size_t sleepers) {
  // Waits for the sleepers first, so that the move reaches them; if too few come, the clock stays
  // where it was.
  ASSERT_TRUE(clock->wait_for_sleepers(sleepers));
  clock->advance(by);
}

}  // namespace transport_test
