#include "capability_read.hpp"

#include <boost/asio/post.hpp>

namespace tenvora_remote_transport {

boost::asio::awaitable<CapabilityAnswer> CapabilityRead::next(
    const std::shared_ptr<tenvora_remote::SecretStore>& store, const std::string& route_id,
    const boost::asio::any_io_executor& keychain) {
  if (!pending_) {
    auto [answer, waiting] = fw::oneshot<CapabilityAnswer>();
    pending_.emplace(std::move(waiting));
    boost::asio::post(keychain, [store, route_id, answer = std::move(answer)]() mutable {
      try {
        answer.send(store->load_capability(route_id));
      } catch (...) {
        // Dropped unanswered: the waiter is told the read failed.
      }
    });
  }
  // Cancelled here, the call and its answer stay pending for the next read.
  auto receiving = pending_->receive();
  auto received = co_await std::move(receiving);
  pending_.reset();
  if (!received) co_return tenvora::fail("Remote capability read failed");
  co_return std::move(*received);
}

}  // namespace tenvora_remote_transport
