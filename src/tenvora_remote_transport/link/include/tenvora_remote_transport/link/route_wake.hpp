#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "framework/async/channel.hpp"
#include "framework/async/clock.hpp"
#include "framework/async/watch.hpp"

namespace tenvora_remote_transport {

// What reaches a route worker from outside: a wake-up (new pending frames may wait), a change of
// its stop signal, or something read from its relay connection. One inbox per worker.
struct WorkerInput;

// A place among the jobs that wait for room in a route's window; given back when dropped.
class RoomWait {
 public:
  // None when `limit` places are taken already.
  static std::optional<RoomWait> take(std::shared_ptr<std::atomic<std::size_t>> taken,
                                      std::size_t limit);
  RoomWait(RoomWait&& other) noexcept : taken_(std::move(other.taken_)) {}
  RoomWait& operator=(RoomWait&&) = delete;
  ~RoomWait() {
    if (taken_) taken_->fetch_sub(1);
  }

 private:
  explicit RoomWait(std::shared_ptr<std::atomic<std::size_t>> taken) : taken_(std::move(taken)) {}
  std::shared_ptr<std::atomic<std::size_t>> taken_;
};

// Jobs a route keeps waiting for room at most: a relay that answers pings but never takes a
// frame must not grow the desktop's memory without end.
inline constexpr std::size_t kRoomWaitLimit = 16;

// The inbox of each route's current worker, so a job that outlives a worker wakes the next one.
class WakeRegistry {
 public:
  // The returned number names this entry when it leaves.
  std::uint64_t enter(const std::string& route_id, fw::Sender<WorkerInput> inbox);
  // Only the worker that entered leaves: a newer worker of the route keeps its place.
  void leave(const std::string& route_id, std::uint64_t entry);
  fw::Sender<WorkerInput> current(const std::string& route_id) const;

  // The route's worker has lost its connection to the relay and is making one again: the phone
  // is marked away meanwhile without having gone.
  void relinking(const std::string& route_id, bool relinking);
  bool relinking(const std::string& route_id) const;

  // Frames of the route have left its window (accepted by the relay or acknowledged by the
  // phone), or the phone is back: senders waiting for room or for the phone look again.
  void room_freed(const std::string& route_id);
  // Counts the route's releases, so a sender can wait for the next one after what it has seen.
  std::uint64_t releases(const std::string& route_id);
  // Resolves at the route's next release after `seen`, or once `limit` has passed.
  boost::asio::awaitable<void> next_release(const std::string& route_id, std::uint64_t seen,
                                            fw::Clock& clock, fw::Clock::duration limit);
  // A place for one more job to wait for room on the route; none when kRoomWaitLimit wait.
  std::optional<RoomWait> wait_for_room(const std::string& route_id);

 private:
  std::map<std::string, std::shared_ptr<std::atomic<std::size_t>>> room_waits_;
  struct Entry {
    std::uint64_t number = 0;
    fw::Sender<WorkerInput> inbox;
  };
  mutable std::mutex mutex_;
  std::uint64_t entries_ = 0;
  std::map<std::string, Entry> inboxes_;
  struct Releases {
    fw::WatchSender<std::uint64_t> sender;
    fw::WatchReceiver<std::uint64_t> receiver;
  };
  Releases& releases_of(const std::string& route_id);
  std::map<std::string, Releases> releases_;
  std::set<std::string> relinking_;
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

  // Whether the route's worker is making its connection to the relay again.
  bool relinking() const;

  // Room in the window: the releases seen so far, and a wait for the next one (or `limit`). A
  // sender on the worker's own task has nothing to wait on: the worker frees no room meanwhile.
  std::uint64_t releases() const;
  boost::asio::awaitable<void> next_release(std::uint64_t seen, fw::Clock& clock,
                                            fw::Clock::duration limit) const;
  // A place for a job to wait for room (see WakeRegistry::wait_for_room); a worker's own wake
  // has no job to keep waiting, and gets none.
  std::optional<RoomWait> wait_for_room() const;

 private:
  std::shared_ptr<WakeRegistry> registry_;
  std::string route_id_;
  std::shared_ptr<bool> marked_;
};

}  // namespace tenvora_remote_transport
