#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <framework/async/clock.hpp>

#include "tenvora/result.hpp"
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
  boost::asio::any_io_executor blocking;  // where saves and keychain calls run
  // Tests only: runs after a reconciliation has read the state and before it takes the worker
  // table's lock, where a test can hold one reconciliation back while another goes ahead.
  std::function<void()> after_transport_view;
};

using SnapshotResult = tenvora::Result<RemoteStateSnapshot>;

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
  ~RemoteService();

  const std::shared_ptr<RemoteCore>& core() const { return core_; }
  const std::optional<std::string>& startup_error() const { return unavailable_; }

  // Makes the worker table follow the paired devices and the switch, from one consistent view
  // of the state; a view older than the one the table already follows is skipped. Workers
  // start outside the table's lock, each after the route's previous worker has ended.
  tenvora::Result<void> reconcile_transport(fw::App& app);
  void stop_worker(const std::string& route_id);
  std::size_t worker_count();

  SnapshotResult snapshot();
  // Saves the switch (waiting for earlier changes), then follows it with the workers.
  boost::asio::awaitable<SnapshotResult> set_enabled(fw::App& app, bool enabled);
  SnapshotResult copy_pairing_code(fw::App& app);

  boost::asio::awaitable<SnapshotResult> start_pairing(fw::App& app);
  boost::asio::awaitable<SnapshotResult> refresh_pairing(fw::App& app);
  boost::asio::awaitable<SnapshotResult> confirm_pairing(fw::App& app);
  boost::asio::awaitable<SnapshotResult> cancel_pairing(fw::App& app);
  boost::asio::awaitable<SnapshotResult> revoke_device(fw::App& app, std::string device_id);

  using WorkerLock = BreakableLock<WorkerTable>;
  WorkerLock& workers() { return workers_; }

 private:
  RemoteService(std::shared_ptr<RemoteCore> core, SpawnRouteWorker spawn,
                std::optional<std::string> unavailable, std::function<void()> after_view);

  boost::asio::awaitable<tenvora::Result<RemoteStateSnapshot>> commit_confirmed_pairing(
      std::string route_id, PairingChallenge claim, std::string key_id);

  std::shared_ptr<RemoteCore> core_;
  WorkerLock workers_;
  SpawnRouteWorker spawn_worker_;
  std::optional<std::string> unavailable_;
  std::function<void()> after_transport_view_;
};

}  // namespace tenvora_remote
