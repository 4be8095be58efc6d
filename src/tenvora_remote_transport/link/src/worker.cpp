#include "worker.hpp"

#include "framework/async/timeout.hpp"
#include "tenvora_remote_transport/link/core_calls.hpp"

namespace tenvora_remote_transport {

boost::asio::awaitable<bool> forget_route(Worker& worker) {
  auto expiring = core_calls::expire_route_history(*worker.core, worker.route_id);
  const bool committed = co_await std::move(expiring);
  co_return committed;
}

boost::asio::awaitable<bool> wait_or_stop(Worker& worker, std::uint32_t seconds) {
  const auto until = worker.clock().now() + seconds * worker.timing().pause_unit;
  for (;;) {
    if (worker.stop_requested()) co_return true;
    const auto now = worker.clock().now();
    if (now >= until) co_return false;
    auto receiving = worker.inbox.receive();
    auto bounded = fw::with_timeout(worker.clock(), until - now, std::move(receiving));
    auto input = co_await std::move(bounded);
    if (!input) {
      if (input.error_kind() == tenvora::ErrorKind::TimedOut) co_return false;
      co_return true;  // the inbox closed: nobody can reach this worker any more
    }
    // Wake-ups and reads of a connection already left wait for the next connection.
    if (std::holds_alternative<WorkerInput::Stop>(input->value)) co_return true;
    // A job's answer is kept with its frame, to be counted on the next connection.
    if (auto* handed = std::get_if<HandedAnswer>(&input->value)) {
      for (auto& step : worker.link->answer(std::move(*handed)))
        if (auto* tell = std::get_if<LinkStep::Tell>(&step.value)) tell->told.send(tell->answered);
    }
  }
}

}  // namespace tenvora_remote_transport
