/*
 * Builds a complete paired desktop and phone in the constructor, then lets tests inspect it from
 * several sides. Set-up runs in a fixed order: clear the shared servers, configure the transport,
 * create the service, pair through the relay, and start the phone with the keys and token that
 * pairing produced. A failed step throws, so a test never holds a half-paired host. Afterwards
 * device() reads the core's memory, while record() and saved_device() read what was written to
 * disk.
 */
#include "support/e2e_host.hpp"

#include <algorithm>

#include <boost/json.hpp>
#include <cstdlib>
#include <stdexcept>

#include <tenvora/build_paths.hpp>
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/state/state_codec.hpp"
#include "tenvora_remote/state/state_store.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/link/refusing_router.hpp"
#include "tenvora_remote_transport/link/relay_connector.hpp"

namespace transport_e2e {

namespace json = boost::json;
using namespace tenvora_remote;

namespace {

constexpr const char* kAgentToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The phone's exchange secret; the desktop learns its public half from the first envelope.
constexpr const char* kPhoneExchangeSecret = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA";

// Throws because gtest's fatal assertions cannot be used in a constructor. `what` is evaluated
// even on success, which is why callers ask for error() only when the result failed.
void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("end-to-end set-up failed: " + what);
}

}  // namespace

remote_test::DevRelay& E2eHost::relay() {
  // Stopped at the end of the process. The desktop sends only artifact offers that name the
  // relay's own download address, so the stand-in's origin takes the real relay's place.
  static remote_test::DevRelay& relay = []() -> remote_test::DevRelay& {
    // Setting the variable inside the static's initialiser makes it happen once, after the relay
    // has an origin to give and before a caller can use the relay.
    static remote_test::DevRelay started;
    ::setenv("TENVORA_TEST_RELAY_ORIGIN", started.origin().c_str(), 1);
    return started;
  }();
  return relay;
}

artifact_test::DevAgentServer& E2eHost::agent_server() {
  static artifact_test::DevAgentServer server(kAgentToken);
  return server;
}

// dir_ is declared before state_file_, so the temporary folder exists when the path is built. With
// extras.state_dir set, the file goes there instead and can outlive this host.
E2eHost::E2eHost(const Adjust& adjust, const E2eHostOptions& extras)
    : state_file_((extras.state_dir.empty() ? dir_.path() : extras.state_dir) / "remote.json"),
      agent_(agent_server().http_url(), agent_server().token()) {
  // Both servers are shared by the hosts of this process, so what an earlier test left is cleared
  // before pairing adds anything new.
  relay().reset(app_);
  agent_.reset();

  transport_ = std::make_shared<tenvora_remote_transport::TransportOptions>();
  auto& transport = transport_;
  transport->blocking = app_.runtime().blocking_executor();
  transport->connector = tenvora_remote_transport::network_relay_connector(transport->blocking);
  transport->router = tenvora_remote_transport::refusing_router();
  // Runs after the defaults, so it can replace any of them, and before the spawner and workers
  // receive the options.
  if (adjust) adjust(*transport);

  RemoteServiceOptions options;
  options.relay_origin = relay().origin();
  options.secrets = extras.secrets ? extras.secrets : std::make_shared<MemorySecretStore>();
  auto spawn = extras.spawn_worker ? extras.spawn_worker
                                   : tenvora_remote_transport::route_worker_spawner(transport);
  // Each worker's end is kept, so a test can tell a worker that ended from one only told to.
  options.spawn_worker = [spawn, ends = worker_ends_](auto core, const std::string& route,
                                                      fw::App& app, fw::JoinHandle previous) {
    auto handle = spawn(std::move(core), route, app, std::move(previous));
    // Locked because a worker may be started on one thread while a test asks workers_ended() on
    // another.
    std::lock_guard lock(ends->mutex);
    ends->handles.push_back(handle->ended());
    return handle;
  };
  if (extras.file_steps) options.file_steps = extras.file_steps;
  app_.link(options);
  const SidecarConfig config{agent_server().ws_url(), agent_server().token(), "Studio Desktop",
                             "macos", "0.1.15"};
  auto created = RemoteService::create(state_file_, config, options);
  require(created.ok(), created ? "" : created.error());
  service_ = *created;

  // The pairing code passes through the test app's clipboard to the relay's claim call, which acts
  // for the phone and returns its identity seed. The refresh must follow the claim, so that the
  // desktop learns of it before confirming.
  require(app_.run(service_->start_pairing(app_)).ok(), "start pairing");
  require(service_->copy_pairing_code(app_).ok(), "pairing payload");
  json::object body{{"payload", app_.clipboard()}};
  const auto claim = relay().control(app_, "POST", "/__control/claim", json::serialize(body));
  const std::string phone_seed(claim.at("mobile_identity_seed").as_string());
  require(app_.run(service_->refresh_pairing(app_)).ok(), "refresh pairing");
  auto confirmed = app_.run(service_->confirm_pairing(app_));
  require(confirmed.ok(), confirmed ? "" : confirmed.error());
  // The device just confirmed is taken to be the last in the list, which matters when the state
  // folder already held others.
  route_id_ = confirmed->devices.back().id;

  PhoneArgs args;
  args.origin = relay().origin();
  args.ca_file = std::string(build_paths::source_dir()) + "/tools/dev-relay/certs/ca.pem";
  args.route_id = route_id_;
  const auto state = relay().control(app_, "GET", "/__control/state");
  // The relay lists capabilities by route and role; the phone must get the "mobile" one of this
  // route, not the desktop's.
  for (const auto& c : state.at("capabilities").as_array()) {
    if (c.at("route_id").as_string() == route_id_ && c.at("role").as_string() == "mobile")
      args.token = std::string(c.at("token").as_string());
  }
  require(!args.token.empty(), "the phone's capability");
  args.identity_seed = phone_seed;
  args.exchange_secret = kPhoneExchangeSecret;
  // The phone is given only the public halves of the desktop's keys.
  const auto& identity = service_->core()->identity();
  args.desktop_identity = b64_encode(identity.identity_public());
  args.desktop_exchange = b64_encode(identity.exchange_public());
  args.stamp_receipts = extras.stamp_receipts;
  args.stamp_frames = extras.stamp_frames;
  args.heartbeat_ms = extras.phone_heartbeat_ms;
  phone_ = std::make_unique<PhoneProcess>(args);
}

// The phone goes first, then the worker is told to stop and waited for, all while the app and
// service it runs on still exist. Members are destroyed only after this body.
E2eHost::~E2eHost() {
  phone_.reset();
  if (service_ && !route_id_.empty()) {
    service_->stop_worker(route_id_);
    remote_test::eventually([&] { return service_->worker_count() == 0; });
  }
}

bool E2eHost::workers_ended() const {
  std::lock_guard lock(worker_ends_->mutex);
  // all_of is true for an empty list, so without the first test a host whose worker had not yet
  // started would count as ended.
  return !worker_ends_->handles.empty() &&
         std::all_of(worker_ends_->handles.begin(), worker_ends_->handles.end(),
                     [](const fw::JoinHandle& h) { return h.ended(); });
}

PersistedDevice E2eHost::device() {
  auto found = service_->core()->device(route_id_);
  require(found.ok(), "the paired device");
  return *found;
}

std::optional<PersistedRemoteTask> E2eHost::record(const std::string& task_id) {
  auto loaded = decode_state(remote_test::read_text(state_file_));
  require(loaded.ok(), loaded ? "" : "remote.json does not load: " + loaded.error());
  require(loaded->has_value(), "remote.json is missing");
  for (const auto& task : (*loaded)->tasks)
    if (task.task_id == task_id) return task;
  // An unknown task is an ordinary answer, unlike a state that is missing or does not decode,
  // which throws.
  return std::nullopt;
}

PersistedDevice E2eHost::saved_device() {
  // remote.json with the route's frame log beside it.
  auto loaded = FileRemoteStateStore(state_file_).load();
  require(loaded.ok(), loaded ? "" : "remote.json does not load: " + loaded.error());
  require(loaded->has_value(), "remote.json is missing");
  for (const auto& device : (*loaded)->devices)
    if (device.route_id == route_id_) return device;
  throw std::runtime_error("remote.json holds no device of the route");
}

// The wake is looked up in the same transport options the default workers were given, so queuing
// can rouse this route's worker. Failure comes back as a result rather than an exception, leaving
// the test to judge it.
tenvora::Result<void> E2eHost::queue(const std::string& session_id,
                                     protocol::EventPayload payload) {
  const auto wake = tenvora_remote_transport::RouteWake::of_route(transport_->wakes, route_id_);
  auto sending = tenvora_remote_transport::send_event(*service_->core(), route_id_, session_id,
                                                      std::move(payload), wake);
  return app_.run(std::move(sending));
}

}  // namespace transport_e2e
