#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <framework/async/clock.hpp>

#include "tenvora/result.hpp"
#include "tenvora_remote/service/keychain_calls.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote/service/route_worker.hpp"
#include "tenvora_remote/state/file_steps.hpp"

namespace fw {
class App;
}

namespace tenvora_remote {

// What the service is built with besides the path and the configuration. The shell gives the
// application's event sink and blocking pool; tests replace the keychain, the file steps, the
// relay (origin, time limit or the whole client), the clock and the workers.
struct RemoteServiceOptions {
  std::string relay_origin = tenvora_remote::relay_origin();
  std::chrono::milliseconds relay_timeout = kRelayRequestTimeout;
  std::shared_ptr<RelayHttp> http;       // built from the origin when empty
  std::shared_ptr<SecretStore> secrets;  // the Secret Service when empty
  std::shared_ptr<FileSteps> file_steps = default_file_steps();
  SpawnRouteWorker spawn_worker = idle_route_workers();
  std::shared_ptr<RemoteEvents> events;
  std::shared_ptr<fw::Clock> clock = fw::system_clock();
  boost::asio::any_io_executor blocking;  // where saves run
  boost::asio::any_io_executor keychain;  // keychain calls: the keychain's own threads when empty
  std::chrono::milliseconds keychain_limit = kKeychainLimit;  // each keychain call
  // A start-up attempt (keychain and disk) may keep the service "starting" this long; later it
  // answers "protected Remote storage did not answer" until the attempt ends.
  std::chrono::milliseconds startup_limit = kKeychainLimit;
  // How often a start-up refused by a locked keychain asks whether it is unlocked yet.
  std::chrono::milliseconds unlock_poll = std::chrono::seconds(5);
  // Where the agent server listens, when the shell learns it only after the service is built (it
  // first confirms the listener is its own child's): each start-up attempt awaits it and builds
  // its core, whose workers reach the agent server, with it in place of the configuration's URL.
  std::function<boost::asio::awaitable<std::string>()> sidecar_url;
  // Tests only: runs after a reconciliation has read the state and before it takes the worker
  // table's lock, where a test can hold one reconciliation back while another goes ahead.
  std::function<void()> after_transport_view;
};

using SnapshotResult = tenvora::Result<RemoteStateSnapshot>;

inline constexpr const char* kRemoteStarting = "Remote access is starting";

// One start-up attempt's outcome and then the worker table's reconciliation.
using StartupReport = std::function<void(const tenvora::Result<void>& attempt,
                                         const tenvora::Result<void>& transport)>;

// A start-up error that the same attempt may not give again: the keychain was locked or did not
// answer, or the first attempt has not ended.
bool startup_retryable(tenvora::ErrorKind kind);

// The relay connection workers by route.
struct WorkerTable {
  struct Slot {
    std::unique_ptr<RouteWorkerHandle> worker;  // empty while its worker is being started
    bool stop_requested = false;                // stop it as soon as it is there
  };
  std::map<std::string, Slot> routes;
  // The last worker told to stop, per route: the route's next worker waits for its end.
  std::map<std::string, fw::JoinHandle> stopping;
  // The state version the table last followed; an older view is not applied over it.
  std::uint64_t applied_version = 0;
};

// The remote-access service held by the application for the life of the process.
class RemoteService {
 public:
  static tenvora::Result<std::shared_ptr<RemoteService>> create(const std::filesystem::path& path,
                                                                SidecarConfig config,
                                                                RemoteServiceOptions options = {});
  // A service in memory only that answers every remote operation with `error`.
  static std::shared_ptr<RemoteService> unavailable(const std::filesystem::path& path,
                                                    std::string error, SidecarConfig config,
                                                    RemoteServiceOptions options = {});
  // A service that starts later, off the caller's thread: until an attempt succeeds it is a
  // placeholder answering "Remote access is starting", then the attempt's error.
  static std::shared_ptr<RemoteService> starting(const std::filesystem::path& path,
                                                 SidecarConfig config,
                                                 RemoteServiceOptions options = {});
  ~RemoteService();

  // What the service runs on now; a started service's core replaces the placeholder's once.
  std::shared_ptr<RemoteCore> core() const { return current().core; }
  std::optional<std::string> startup_error() const;

  // A start-up attempt on the keychain's threads (or the end of the one under way), awaited
  // within the start-up limit; its success makes this a working service.
  boost::asio::awaitable<tenvora::Result<void>> start_up();
  // Attempts until the service works or fails for good, reporting each attempt: a keychain that
  // was locked is asked (without a prompt) every `unlock_poll` until it is unlocked, and an
  // attempt past its limit is awaited to its end. A success after a failure is published.
  boost::asio::awaitable<void> keep_starting(fw::App& app, StartupReport report);

  // Makes the worker table follow the paired devices and the switch, from one consistent view
  // of the state; a view older than the one the table already follows is skipped. Workers
  // start outside the table's lock, each after the route's previous worker has ended.
  tenvora::Result<void> reconcile_transport(fw::App& app);
  void stop_worker(const std::string& route_id);
  std::size_t worker_count();

  SnapshotResult snapshot();
  // Saves the switch (waiting for earlier changes), then follows it with the workers. Switching
  // on a service whose start-up the keychain refused starts it again first.
  boost::asio::awaitable<SnapshotResult> set_enabled(fw::App& app, bool enabled);
  SnapshotResult copy_pairing_code(fw::App& app);

  boost::asio::awaitable<SnapshotResult> start_pairing(fw::App& app);
  boost::asio::awaitable<SnapshotResult> refresh_pairing(fw::App& app);
  boost::asio::awaitable<SnapshotResult> confirm_pairing(fw::App& app);
  boost::asio::awaitable<SnapshotResult> cancel_pairing(fw::App& app);
  boost::asio::awaitable<SnapshotResult> revoke_device(fw::App& app, std::string device_id);

  using WorkerLock = BreakableLock<WorkerTable>;
  WorkerLock& workers() { return workers_; }

  // Known only inside the library.
  struct Running;  // the core the service runs on and its start-up error
  struct Startup;  // how a starting service starts, and its attempts

 private:
  struct Current {
    std::shared_ptr<RemoteCore> core;
    std::optional<tenvora::Error> error;
  };

  RemoteService(std::shared_ptr<RemoteCore> core, SpawnRouteWorker spawn,
                std::optional<tenvora::Error> unavailable, std::function<void()> after_view,
                std::shared_ptr<Startup> startup = nullptr);

  // The core and the start-up error, read together.
  Current current() const;
  // The same for a command of the page, which is told when the service starts after all.
  Current for_caller() const;
  bool working() const { return !current().error; }
  // Starts an attempt unless one is under way (or, without `launch`, only waits for it), and
  // waits for its end, at most `limit` when there is one.
  boost::asio::awaitable<tenvora::Result<void>> await_attempt(
      bool launch, std::optional<std::chrono::milliseconds> limit);
  // Until the keychain says it is unlocked, or the service works.
  boost::asio::awaitable<void> until_unlocked();

  boost::asio::awaitable<tenvora::Result<RemoteStateSnapshot>> commit_confirmed_pairing(
      std::shared_ptr<RemoteCore> core, std::string route_id, PairingChallenge claim,
      std::string key_id);

  std::shared_ptr<Running> running_;
  std::shared_ptr<Startup> startup_;
  WorkerLock workers_;
  SpawnRouteWorker spawn_worker_;
  std::function<void()> after_transport_view_;
};

}  // namespace tenvora_remote
