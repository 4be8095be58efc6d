#include "tenvora_remote_transport/link/route_wake.hpp"

#include "tenvora_remote_transport/link/worker_input.hpp"

namespace tenvora_remote_transport {

std::uint64_t WakeRegistry::enter(const std::string& route_id, fw::Sender<WorkerInput> inbox) {
  std::lock_guard lock(mutex_);
  inboxes_[route_id] = Entry{++entries_, std::move(inbox)};
  return entries_;
}

void WakeRegistry::leave(const std::string& route_id, std::uint64_t entry) {
  std::lock_guard lock(mutex_);
  auto found = inboxes_.find(route_id);
  if (found != inboxes_.end() && found->second.number == entry) inboxes_.erase(found);
}

fw::Sender<WorkerInput> WakeRegistry::current(const std::string& route_id) const {
  std::lock_guard lock(mutex_);
  auto found = inboxes_.find(route_id);
  return found == inboxes_.end() ? fw::Sender<WorkerInput>() : found->second.inbox;
}

RouteWake RouteWake::of_route(std::shared_ptr<WakeRegistry> registry, std::string route_id) {
  RouteWake wake;
  wake.registry_ = std::move(registry);
  wake.route_id_ = std::move(route_id);
  return wake;
}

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
  if (!inbox) co_return;
  WorkerInput input{WorkerInput::Wake{}};
  auto sending = inbox.send(std::move(input));
  // A closed inbox means the worker ended: the frame is saved and waits for the next one.
  (void)co_await std::move(sending);
}

}  // namespace tenvora_remote_transport
