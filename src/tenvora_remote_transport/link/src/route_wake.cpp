/*
 * Reaches whichever worker currently serves a route, and waits for room on that route, knowing
 * only the route id. WakeRegistry keeps its per-route state behind one mutex and copies out what a
 * caller needs, so no lock is held across a co_await. RouteWake is the handle callers use: it
 * either sets a plain flag or looks the route up again on each call, so it keeps working after a
 * new worker replaces the old one.
 */
#include "tenvora_remote_transport/link/route_wake.hpp"

#include "framework/async/timeout.hpp"

#include "tenvora_remote_transport/link/worker_input.hpp"

namespace tenvora_remote_transport {

std::uint64_t WakeRegistry::enter(const std::string& route_id, fw::Sender<WorkerInput> inbox) {
  std::lock_guard lock(mutex_);
  // The number counts entries over all routes, so no two entries share one. A second entry for the
  // same route replaces the first.
  inboxes_[route_id] = Entry{++entries_, std::move(inbox)};
  return entries_;
}

void WakeRegistry::leave(const std::string& route_id, std::uint64_t entry) {
  std::lock_guard lock(mutex_);
  auto found = inboxes_.find(route_id);
  // A worker may leave after its successor entered. If entry 1 was replaced by entry 2, leave with
  // 1 finds 2 and removes nothing.
  if (found != inboxes_.end() && found->second.number == entry) inboxes_.erase(found);
}

fw::Sender<WorkerInput> WakeRegistry::current(const std::string& route_id) const {
  std::lock_guard lock(mutex_);
  auto found = inboxes_.find(route_id);
  return found == inboxes_.end() ? fw::Sender<WorkerInput>() : found->second.inbox;
}

// Call with mutex_ held. The first use for a route starts its count at 0.
WakeRegistry::Releases& WakeRegistry::releases_of(const std::string& route_id) {
  auto found = releases_.find(route_id);
  if (found == releases_.end()) {
    auto [sender, receiver] = fw::watch<std::uint64_t>(0);
    found = releases_.emplace(route_id, Releases{std::move(sender), std::move(receiver)}).first;
  }
  return found->second;
}

void WakeRegistry::relinking(const std::string& route_id, bool relinking) {
  std::lock_guard lock(mutex_);
  if (relinking)
    relinking_.insert(route_id);
  else
    relinking_.erase(route_id);
}

bool WakeRegistry::relinking(const std::string& route_id) const {
  std::lock_guard lock(mutex_);
  return relinking_.contains(route_id);
}

void WakeRegistry::room_freed(const std::string& route_id) {
  std::lock_guard lock(mutex_);
  auto& releases = releases_of(route_id);
  // Reading and setting under the mutex keeps two concurrent releases from counting as one.
  releases.sender.set(releases.receiver.get() + 1);
}

std::uint64_t WakeRegistry::releases(const std::string& route_id) {
  std::lock_guard lock(mutex_);
  return releases_of(route_id).receiver.get();
}

boost::asio::awaitable<void> WakeRegistry::next_release(const std::string& route_id,
                                                        std::uint64_t seen, fw::Clock& clock,
                                                        fw::Clock::duration limit) {
  fw::WatchReceiver<std::uint64_t> watching;
  {
    std::lock_guard lock(mutex_);
    watching = releases_of(route_id).receiver;
  }
  // The wait is for a count above seen, not for the next change: with seen 4, a release that came
  // before this call has already made the count 5 and satisfies it. A timeout is dropped, so the
  // caller must look for room again after either outcome.
  auto released = watching.wait_for([seen](const std::uint64_t& n) { return n > seen; });
  auto bounded = fw::with_timeout(clock, limit, std::move(released));
  (void)co_await std::move(bounded);
}

std::optional<RoomWait> RoomWait::take(std::shared_ptr<std::atomic<std::size_t>> taken,
                                       std::size_t limit) {
  // Adding first makes test and claim one atomic step. With a limit of 2, the old values 0 and 1
  // get a place; 2 is refused and its addition is taken back.
  if (taken->fetch_add(1) >= limit) {
    taken->fetch_sub(1);
    return std::nullopt;
  }
  return RoomWait(std::move(taken));
}

std::optional<RoomWait> WakeRegistry::wait_for_room(const std::string& route_id) {
  std::shared_ptr<std::atomic<std::size_t>> taken;
  {
    std::lock_guard lock(mutex_);
    auto& count = room_waits_[route_id];
    if (!count) count = std::make_shared<std::atomic<std::size_t>>(0);
    taken = count;
  }
  return RoomWait::take(std::move(taken), kRoomWaitLimit);
}

RouteWake RouteWake::of_route(std::shared_ptr<WakeRegistry> registry, std::string route_id) {
  RouteWake wake;
  wake.registry_ = std::move(registry);
  wake.route_id_ = std::move(route_id);
  return wake;
}

// The registry stays null here, so the handle reports no room wait, no relinking and 0 releases.
RouteWake RouteWake::of_worker(std::shared_ptr<bool> marked) {
  RouteWake wake;
  wake.marked_ = std::move(marked);
  return wake;
}

boost::asio::awaitable<void> RouteWake::wake() const {
  if (marked_) {
    *marked_ = true;
    co_return;
  }
  if (!registry_) co_return;
  fw::Sender<WorkerInput> inbox = registry_->current(route_id_);
  // An empty sender means that no worker is entered for the route.
  if (!inbox) co_return;
  WorkerInput input{WorkerInput::Wake{}};
  auto sending = inbox.send(std::move(input));
  // A closed inbox means the worker ended: the frame is saved and waits for the next one.
  (void)co_await std::move(sending);
}

std::optional<RoomWait> RouteWake::wait_for_room() const {
  if (!registry_) return std::nullopt;
  return registry_->wait_for_room(route_id_);
}

bool RouteWake::relinking() const {
  return registry_ && registry_->relinking(route_id_);
}

std::uint64_t RouteWake::releases() const {
  return registry_ ? registry_->releases(route_id_) : 0;
}

boost::asio::awaitable<void> RouteWake::next_release(std::uint64_t seen, fw::Clock& clock,
                                                     fw::Clock::duration limit) const {
  if (registry_) {
    auto waiting = registry_->next_release(route_id_, seen, clock, limit);
    co_await std::move(waiting);
    co_return;
  }
  // Without a registry no release can be seen, so the full limit passes; returning at once would
  // make a caller's retry loop spin.
  auto sleeping = clock.sleep_for(limit);
  co_await std::move(sleeping);
}

}  // namespace tenvora_remote_transport
