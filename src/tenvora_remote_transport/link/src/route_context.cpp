/*
 * Runs the rest of a piece of work either in place, returning its result, or through the context's
 * hand_over, where a failure is only traced.
 */
#include "tenvora_remote_transport/link/route_context.hpp"

#include "tenvora_remote_transport/link/trace.hpp"

namespace tenvora_remote_transport {

namespace {

boost::asio::awaitable<void> traced(boost::asio::awaitable<tenvora::Result<void>> rest) {
  auto finishing = std::move(rest);
  auto finished = co_await std::move(finishing);
  if (!finished) remote_transport_trace("handed_over_failed:" + finished.error());
}

}  // namespace

boost::asio::awaitable<tenvora::Result<void>> finish_or_hand_over(
    RouteContext& context, boost::asio::awaitable<tenvora::Result<void>> rest) {
  if (context.hand_over) {
    // The rest may still run after this returns, so it must not refer to the caller's locals.
    context.hand_over(traced(std::move(rest)));
    co_return tenvora::Result<void>();
  }
  auto finishing = std::move(rest);
  auto finished = co_await std::move(finishing);
  co_return finished;
}

}  // namespace tenvora_remote_transport
