/*
 * Hands a service route workers that do no real work but keep counts a test can read, and a fixed
 * sidecar configuration. factory() spawns run() as a task and returns a Worker whose stop() sets
 * the watch that run() waits on. The handles, the tasks and the counting methods share one
 * WorkerLog under its mutex, so the log must outlive them.
 */
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "support/fixtures.hpp"
#include "support/test_app.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"
#include "tenvora_remote/service/remote_service.hpp"

#include <framework/async/watch.hpp>

namespace remote_test {

// Route workers that record their start and stop, per route. Each is a task that begins its
// work only after its predecessor ended and, once told to stop, takes a second of the cleanup
// clock (when one is given) before it ends; overlapping work of one route is counted.
struct WorkerLog {
  std::mutex mutex;
  std::map<std::string, int> started;
  std::map<std::string, int> stopped;
  // Tasks of a route that are past their predecessor's end and have not ended themselves; above 1
  // means two worked at once.
  std::map<std::string, int> working;
  int overlaps = 0;
  int live = 0;  // tasks not yet ended
  std::shared_ptr<fw::Clock> cleanup_clock;

  tenvora_remote::SpawnRouteWorker factory() {
    return
        [this](std::shared_ptr<tenvora_remote::RemoteCore>, const std::string& route, fw::App& app,
               fw::JoinHandle previous) -> std::unique_ptr<tenvora_remote::RouteWorkerHandle> {
          {
            std::lock_guard lock(mutex);
            // Counted at the spawn, before the predecessor has ended: a replacement made during
            // the old worker's cleanup gives 2 started and 2 live, but 1 working.
            ++started[route];
            ++live;
          }
          auto [stop, stopped_rx] = fw::watch<bool>(false);
          auto task = fw::spawn(app.runtime().executor(),
                                run(this, route, std::move(previous), std::move(stopped_rx)),
                                "test route worker");
          return std::make_unique<Worker>(this, route, std::move(stop), std::move(task));
        };
  }
  int starts(const std::string& route) {
    std::lock_guard lock(mutex);
    // The lookup adds a zero entry for a route not seen before, so an unknown route reads as 0.
    return started[route];
  }
  int stops(const std::string& route) {
    std::lock_guard lock(mutex);
    return stopped[route];
  }
  int live_workers() {
    std::lock_guard lock(mutex);
    return live;
  }
  int overlapping() {
    std::lock_guard lock(mutex);
    return overlaps;
  }

 private:
  static boost::asio::awaitable<void> run(WorkerLog* log, std::string route,
                                          fw::JoinHandle previous,
                                          fw::WatchReceiver<bool> stopped) {
    co_await previous.join();
    {
      std::lock_guard lock(log->mutex);
      if (++log->working[route] > 1) ++log->overlaps;
    }
    auto stop = stopped.wait_for([](bool s) { return s; });
    (void)co_await std::move(stop);
    if (log->cleanup_clock) co_await log->cleanup_clock->sleep_for(std::chrono::seconds(1));
    // Taken after the last co_await, since a mutex held across a suspension might be unlocked on
    // another thread.
    std::lock_guard lock(log->mutex);
    --log->working[route];
    --log->live;
  }

  struct Worker : tenvora_remote::RouteWorkerHandle {
    Worker(WorkerLog* log, std::string route, fw::WatchSender<bool> stop, fw::JoinHandle task)
        : log(log), route(std::move(route)), stop_signal(std::move(stop)), task(std::move(task)) {}
    void stop() override {
      {
        std::lock_guard lock(log->mutex);
        // Counts the request rather than the end of the task, and counts again if stop() is
        // repeated.
        ++log->stopped[route];
      }
      stop_signal.set(true);
    }
    fw::JoinHandle ended() const override { return task; }
    WorkerLog* log;
    std::string route;
    fw::WatchSender<bool> stop_signal;
    fw::JoinHandle task;
  };
};

inline tenvora_remote::SidecarConfig sidecar() {
  return {"ws://127.0.0.1:9", std::string(64, 'a'), "Studio Desktop", "macos", "0.1.15"};
}

}  // namespace remote_test
