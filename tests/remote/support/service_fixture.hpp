#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "support/fixtures.hpp"
#include "support/test_app.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"
#include "tenvora_remote/service/remote_service.hpp"

namespace remote_test {

// Route workers that record their start and stop, per route.
struct WorkerLog {
  std::mutex mutex;
  std::map<std::string, int> started;
  std::map<std::string, int> stopped;

  tenvora_remote::SpawnRouteWorker factory() {
    return [this](std::shared_ptr<tenvora_remote::RemoteCore>, const std::string& route,
                  fw::App&) -> std::unique_ptr<tenvora_remote::RouteWorkerHandle> {
      std::lock_guard lock(mutex);
      ++started[route];
      return std::make_unique<Worker>(this, route);
    };
  }
  int starts(const std::string& route) {
    std::lock_guard lock(mutex);
    return started[route];
  }
  int stops(const std::string& route) {
    std::lock_guard lock(mutex);
    return stopped[route];
  }

 private:
  struct Worker : tenvora_remote::RouteWorkerHandle {
    Worker(WorkerLog* log, std::string route) : log(log), route(std::move(route)) {}
    void stop() override {
      std::lock_guard lock(log->mutex);
      ++log->stopped[route];
    }
    WorkerLog* log;
    std::string route;
  };
};

inline tenvora_remote::SidecarConfig sidecar() {
  return {"ws://127.0.0.1:9", std::string(64, 'a'), "Studio Desktop", "macos", "0.1.15"};
}

}  // namespace remote_test
