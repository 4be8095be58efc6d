#include "tenvora_remote_transport/tasks/local_tasks.hpp"

#include "framework/async/timeout.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;
using tenvora::fail;

std::pair<LocalTaskHandle, LocalTaskReceiver> make_job_channel() {
  return fw::channel<LocalCommand>(kJobCommandCapacity);
}

void prune_ended(LocalTasks& tasks) {
  std::erase_if(tasks, [](const auto& entry) { return entry.second.handle.closed(); });
}

bool may_start_job(const LocalTasks& tasks) {
  return tasks.size() < kLiveJobLimit;
}

std::optional<JobKind> job_kind(const LocalTasks& tasks, const LocalTaskKey& key) {
  const auto found = tasks.find(key);
  if (found == tasks.end()) return std::nullopt;
  return found->second.kind;
}

namespace {

boost::asio::awaitable<tenvora::Result<void>> send_interrupt(LocalTaskHandle handle) {
  auto [reply, answer] = fw::oneshot<tenvora::Result<void>>();
  LocalCommand command{LocalCommand::Interrupt{std::move(reply)}};
  auto sending = handle.send(std::move(command));
  auto sent = co_await std::move(sending);
  if (!sent) co_return fail(ErrorKind::Closed, "Remote task is not active");
  auto receiving = answer.receive();
  auto answered = co_await std::move(receiving);
  if (!answered) co_return fail(ErrorKind::Closed, "Remote interrupt channel closed");
  co_return std::move(*answered);
}

}  // namespace

boost::asio::awaitable<tenvora::Result<void>> interrupt_task(fw::Clock& clock,
                                                             std::chrono::milliseconds limit,
                                                             const LocalTaskHandle& handle) {
  auto inner = send_interrupt(handle);
  auto bounded = fw::with_timeout(clock, limit, std::move(inner), "Remote interrupt timed out");
  auto result = co_await std::move(bounded);
  co_return result;
}

}  // namespace tenvora_remote_transport
