/*
 * Moves commands from the channel into a queue that the job empties with next(). Every wait and
 * query drains the channel first, and closed_ stays true once set, after which nothing more is
 * received.
 */
#include "tenvora_remote_transport/jobs/job_commands.hpp"

#include "framework/async/timeout.hpp"

namespace tenvora_remote_transport {

void JobCommands::keep(LocalCommand command) {
  // A command that carries a claim is queued only if the claim can still be held; the others
  // always stand.
  const bool stands = std::visit(
      [](auto& c) {
        if constexpr (requires { c.claim; })
          return c.claim.hold();
        else
          return true;
      },
      command.value);
  if (stands) kept_.push_back(std::move(command));
}

void JobCommands::drain() {
  while (!closed_) {
    auto taken = receiver_.try_receive();
    if (taken) {
      keep(std::move(*taken));
    } else {
      // An empty channel also ends up here, so only the Closed kind may mark the end.
      closed_ = taken.error_kind() == tenvora::ErrorKind::Closed;
      return;
    }
  }
}

std::optional<LocalCommand> JobCommands::next() {
  drain();
  if (kept_.empty()) return std::nullopt;
  LocalCommand command = std::move(kept_.front());
  kept_.pop_front();
  return command;
}

bool JobCommands::closed() {
  drain();
  return closed_;
}

boost::asio::awaitable<void> JobCommands::pause(fw::Clock& clock, fw::Clock::duration period) {
  const auto deadline = clock.now() + period;
  for (;;) {
    drain();
    if (closed_) co_return;
    const auto now = clock.now();
    if (now >= deadline) co_return;
    auto receiving = receiver_.receive();
    // Only the rest of the period is waited: with 100 ms asked and a command after 30, the next
    // wait is 70.
    auto bounded = fw::with_timeout(clock, deadline - now, std::move(receiving));
    auto taken = co_await std::move(bounded);
    if (taken) {
      keep(std::move(*taken));
      continue;
    }
    if (taken.error_kind() == tenvora::ErrorKind::Closed) closed_ = true;
    if (taken.error_kind() != tenvora::ErrorKind::TimedOut) co_return;
  }
}

boost::asio::awaitable<void> JobCommands::keep_taking() {
  for (;;) {
    drain();
    if (closed_) co_return;
    auto receiving = receiver_.receive();
    auto taken = co_await std::move(receiving);
    if (taken) {
      keep(std::move(*taken));
      continue;
    }
    closed_ = taken.error_kind() == tenvora::ErrorKind::Closed;
    co_return;
  }
}

}  // namespace tenvora_remote_transport
