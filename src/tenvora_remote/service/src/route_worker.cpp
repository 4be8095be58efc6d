/*
 * Supplies route workers that do nothing but wait to be stopped. idle_route_workers returns a
 * factory that spawns one idle task for a route and wraps its stop flag and join handle in an
 * IdleRouteWorker. Each task first waits for the worker it replaces.
 */
#include "tenvora_remote/service/route_worker.hpp"

#include <framework/app.hpp>
#include <framework/async/watch.hpp>

namespace tenvora_remote {

namespace {

// Holds no relay connection: the transport's workers take its place.
class IdleRouteWorker : public RouteWorkerHandle {
 public:
  IdleRouteWorker(fw::WatchSender<bool> stop, fw::JoinHandle task)
      : stop_(std::move(stop)), task_(std::move(task)) {}
  // Only raises the flag and returns at once; whoever needs the task to be over has to join
  // ended().
  void stop() override { stop_.set(true); }
  fw::JoinHandle ended() const override { return task_; }

 private:
  fw::WatchSender<bool> stop_;
  fw::JoinHandle task_;
};

boost::asio::awaitable<void> idle(fw::JoinHandle previous, fw::WatchReceiver<bool> stopped) {
  // Waiting for the predecessor first means that joining this task also covers the one before it.
  // A stop raised meanwhile does not cut this wait short.
  co_await previous.join();
  auto stop = stopped.wait_for([](bool s) { return s; });
  (void)co_await std::move(stop);
}

}  // namespace

SpawnRouteWorker idle_route_workers() {
  return [](std::shared_ptr<RemoteCore>, const std::string& route_id, fw::App& app,
            fw::JoinHandle previous) -> std::unique_ptr<RouteWorkerHandle> {
    auto [stop, stopped] = fw::watch<bool>(false);
    auto task = fw::spawn(app.runtime().executor(), idle(std::move(previous), std::move(stopped)),
                          "route worker " + route_id);
    return std::make_unique<IdleRouteWorker>(std::move(stop), std::move(task));
  };
}

}  // namespace tenvora_remote
