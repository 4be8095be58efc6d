#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote/service/route_worker.hpp"
#include "tenvora_remote/state/file_steps.hpp"

namespace fw {
class App;
}

namespace tenvora_remote {

// What the service is built with besides the path and the configuration; tests replace the
// keychain, the file steps, the relay origin, its time limit and the workers.
struct RemoteServiceOptions {
  std::string relay_origin = tenvora_remote::relay_origin();
  std::chrono::milliseconds relay_timeout = kRelayRequestTimeout;
  std::shared_ptr<SecretStore> secrets;  // the Secret Service when empty
  std::shared_ptr<FileSteps> file_steps = default_file_steps();
  SpawnRouteWorker spawn_worker = idle_route_workers();
};

using SnapshotResult = tenvora::Result<RemoteStateSnapshot>;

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

  tenvora::Result<void> reconcile_transport(fw::App& app);
  void stop_worker(const std::string& route_id);
  std::size_t worker_count();

  SnapshotResult snapshot();
  SnapshotResult set_enabled(fw::App& app, bool enabled);
  SnapshotResult copy_pairing_code(fw::App& app);

  boost::asio::awaitable<SnapshotResult> start_pairing(fw::App& app);
  boost::asio::awaitable<SnapshotResult> refresh_pairing(fw::App& app);
  boost::asio::awaitable<SnapshotResult> confirm_pairing(fw::App& app);
  boost::asio::awaitable<SnapshotResult> cancel_pairing(fw::App& app);
  boost::asio::awaitable<SnapshotResult> revoke_device(fw::App& app, std::string device_id);

  // The table of running route workers by route id, under its own breakable lock.
  using WorkerTable = std::map<std::string, std::unique_ptr<RouteWorkerHandle>>;
  using WorkerLock = BreakableLock<WorkerTable>;
  WorkerLock& workers() { return workers_; }

 private:
  RemoteService(std::shared_ptr<RemoteCore> core, SpawnRouteWorker spawn,
                std::optional<std::string> unavailable);

  tenvora::Result<RemoteStateSnapshot> commit_confirmed_pairing(const std::string& route_id,
                                                                const PairingChallenge& claim,
                                                                const std::string& key_id);

  std::shared_ptr<RemoteCore> core_;
  WorkerLock workers_;
  SpawnRouteWorker spawn_worker_;
  std::optional<std::string> unavailable_;
};

}  // namespace tenvora_remote
