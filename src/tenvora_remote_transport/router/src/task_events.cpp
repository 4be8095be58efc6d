#include "tenvora_remote_transport/router/task_events.hpp"

#include <optional>

#include "tenvora_remote_transport/jobs/start_task.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;

namespace {

boost::asio::awaitable<tenvora::Result<void>> settle_cancel(std::shared_ptr<fw::Clock> clock,
                                                            std::chrono::milliseconds limit,
                                                            HandedCommand handed) {
  auto settling = settle_interrupt(std::move(clock), limit, std::move(handed));
  co_await std::move(settling);
  co_return tenvora::Result<void>();
}

}  // namespace

boost::asio::awaitable<tenvora::Result<void>> create_task(RouteContext& context,
                                                          const SidecarTurn& turn,
                                                          const std::string& session_id,
                                                          const protocol::TaskCreate& create) {
  auto starting =
      start_remote_task(context, turn, std::nullopt, session_id, create.task_id, create.content);
  auto started = co_await std::move(starting);
  co_return started;
}

boost::asio::awaitable<tenvora::Result<void>> cancel_task(RouteContext& context,
                                                          const std::string& session_id,
                                                          const protocol::TaskCancel& cancel) {
  auto found = context.local_tasks.find(LocalTaskKey{session_id, cancel.task_id});
  if (found == context.local_tasks.end()) co_return tenvora::Result<void>();
  // Whatever the job answers, or if it does not in time, the cancel is handled; the entry stays
  // until the job has ended. The interrupt is in the job's channel now, behind the commands given
  // before it; its answer is not waited for here.
  auto settling = settle_cancel(context.timing.clock, context.timing.interrupt_limit,
                                hand_interrupt(found->second.handle));
  auto settled = finish_or_hand_over(context, std::move(settling));
  co_return co_await std::move(settled);
}

}  // namespace tenvora_remote_transport
