#include "tenvora_remote_transport/router/task_events.hpp"

#include <optional>

#include "tenvora_remote_transport/jobs/start_task.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;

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
  // until the job has ended.
  auto interrupting =
      interrupt_task(*context.timing.clock, context.timing.interrupt_limit, found->second.handle);
  (void)co_await std::move(interrupting);
  co_return tenvora::Result<void>();
}

}  // namespace tenvora_remote_transport
