/*
 * Passes commands to running local jobs over bounded channels and waits for their replies. A
 * command is first offered without waiting, which yields a HandedCommand recording whether it was
 * queued, is still unsent, or found the job ended. settle_command then finishes that state under a
 * single time limit, and the interrupt functions are this same path with an Interrupt command. The
 * small helpers above them look after the table of live jobs.
 */
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

#include "framework/async/timeout.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;
using tenvora::fail;

std::pair<LocalTaskHandle, LocalTaskReceiver> make_job_channel() {
  return fw::channel<LocalCommand>(kJobCommandCapacity);
}

// Entries count against kLiveJobLimit in may_start_job until they are removed here, so prune
// before asking whether another job may start.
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

// Makes one offer without suspending. A queued command leaves unsent empty and job_ended false, a
// Busy channel fills unsent, and any other error sets job_ended.
HandedCommand hand_command(LocalTaskHandle handle, LocalCommand command,
                           fw::OneShotReceiver<tenvora::Result<void>> reply) {
  HandedCommand handed{std::move(handle), std::nullopt, false, std::move(reply)};
  auto offered = handed.handle.try_send(std::move(command));
  if (!offered && offered.error_kind() == ErrorKind::Busy)
    handed.unsent.emplace(std::move(command));
  if (!offered && offered.error_kind() != ErrorKind::Busy) handed.job_ended = true;
  return handed;
}

HandedCommand hand_interrupt(LocalTaskHandle handle) {
  // The sending half travels inside the command and the receiving half stays in the HandedCommand,
  // so each interrupt has its own answer.
  auto [reply, answer] = fw::oneshot<tenvora::Result<void>>();
  return hand_command(std::move(handle), LocalCommand{LocalCommand::Interrupt{std::move(reply)}},
                      std::move(answer));
}

namespace {

boost::asio::awaitable<tenvora::Result<void>> room_then_reply(HandedCommand& handed,
                                                              const char* reply_dropped) {
  if (handed.unsent) {
    auto sending = handed.handle.send(std::move(*handed.unsent));
    auto sent = co_await std::move(sending);
    // Moving from an optional's value leaves it engaged, so the reset is what records that nothing
    // is left to send.
    handed.unsent.reset();
    if (!sent) co_return fail(ErrorKind::Closed, "Remote task is not active");
  }
  auto receiving = handed.reply.receive();
  auto answered = co_await std::move(receiving);
  // An error here means the reply's sender went away without answering; a failure the job itself
  // reports comes back through the line below.
  if (!answered) co_return fail(ErrorKind::Closed, reply_dropped);
  co_return std::move(*answered);
}

}  // namespace

boost::asio::awaitable<tenvora::Result<void>> settle_command(fw::Clock& clock,
                                                             std::chrono::milliseconds limit,
                                                             HandedCommand handed,
                                                             CommandTexts texts) {
  if (handed.job_ended) co_return fail(ErrorKind::Closed, "Remote task is not active");
  auto inner = room_then_reply(handed, texts.reply_dropped);
  // One limit covers both waits: with 5000 ms, 2000 ms spent on channel room leaves 3000 ms for
  // the reply. The inner coroutine refers to handed, which lives in this frame until the await
  // ends.
  auto bounded = fw::with_timeout(clock, limit, std::move(inner), texts.timed_out);
  auto result = co_await std::move(bounded);
  co_return result;
}

boost::asio::awaitable<tenvora::Result<void>> interrupt_task(fw::Clock& clock,
                                                             std::chrono::milliseconds limit,
                                                             const LocalTaskHandle& handle) {
  auto settling = settle_command(clock, limit, hand_interrupt(handle), kInterruptTexts);
  auto settled = co_await std::move(settling);
  co_return settled;
}

// Takes the clock as a shared_ptr and the command by value, so the coroutine's frame owns what it
// needs and can outlast its caller. The outcome is discarded.
boost::asio::awaitable<void> settle_interrupt(std::shared_ptr<fw::Clock> clock,
                                              std::chrono::milliseconds limit,
                                              HandedCommand handed) {
  auto settling = settle_command(*clock, limit, std::move(handed), kInterruptTexts);
  (void)co_await std::move(settling);
}

}  // namespace tenvora_remote_transport
