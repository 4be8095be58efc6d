#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "framework/async/channel.hpp"

namespace tenvora_remote_transport {

// What reaches a route worker from outside: a wake-up (new pending frames may wait), a change of
// its stop signal, or something read from its relay connection. One inbox per worker.
struct WorkerInput;

// The inbox of each route's current worker, so a job that outlives a worker wakes the next one.
class WakeRegistry {
 public:
  // The returned number names this entry when it leaves.
  std::uint64_t enter(const std::string& route_id, fw::Sender<WorkerInput> inbox);
  // Only the worker that entered leaves: a newer worker of the route keeps its place.
  void leave(const std::string& route_id, std::uint64_t entry);
  fw::Sender<WorkerInput> current(const std::string& route_id) const;

 private:
  struct Entry {
    std::uint64_t number = 0;
    fw::Sender<WorkerInput> inbox;
  };
  mutable std::mutex mutex_;
  std::uint64_t entries_ = 0;
  std::map<std::string, Entry> inboxes_;
};

// How a sender tells the route's worker that a frame was saved for it.
class RouteWake {
 public:
  // From another task: waits for room in the worker's inbox; without a worker the frame waits in
  // the pending list for the next one.
  static RouteWake of_route(std::shared_ptr<WakeRegistry> registry, std::string route_id);
  // From the worker's own task: never waits (it alone drains the inbox), it only marks that
  // pending frames may wait.
  static RouteWake of_worker(std::shared_ptr<bool> marked);

  boost::asio::awaitable<void> wake() const;

 private:
  std::shared_ptr<WakeRegistry> registry_;
  std::string route_id_;
  std::shared_ptr<bool> marked_;
};

}  // namespace tenvora_remote_transport
