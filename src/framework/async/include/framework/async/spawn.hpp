#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "framework/async/detail/parked.hpp"

namespace fw {

// Told how a task ended: null when it finished, else the exception that escaped it.
using TaskDone = std::function<void(std::exception_ptr)>;

// The default end of a task: an escaped exception becomes one line on standard error naming
// the task; a cancelled task ends quietly.
TaskDone report_failure(std::string task_name);

// The text of an exception for a message.
std::string describe(std::exception_ptr error);

namespace detail {
struct JoinState {
  std::mutex mutex;
  bool ended = false;
  ParkedQueue<int> joiners;
  void finish();
};
}  // namespace detail

// Awaits the end of a spawned task. A default-made handle counts as ended.
class JoinHandle {
 public:
  JoinHandle() = default;

  bool ended() const;
  // Resolves once the task has ended (its on_done has run). Throws operation_aborted when the
  // waiting itself is cancelled; the task goes on.
  boost::asio::awaitable<void> join() const;

 private:
  template <typename T>
  friend JoinHandle spawn(const boost::asio::any_io_executor&, boost::asio::awaitable<T>, TaskDone);
  explicit JoinHandle(std::shared_ptr<detail::JoinState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::JoinState> state_;
};

// Starts a task on a strand of its own over `executor`. Whatever escapes the task reaches
// `on_done`; the join handle ends after on_done has run.
template <typename T>
JoinHandle spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> task,
                 TaskDone on_done) {
  auto state = std::make_shared<detail::JoinState>();
  auto strand = boost::asio::make_strand(executor);
  auto finish = [state, on_done = std::move(on_done)](std::exception_ptr error) {
    try {
      if (on_done) on_done(error);
    } catch (...) {
      report_failure("task end")(std::current_exception());
    }
    state->finish();
  };
  if constexpr (std::is_void_v<T>) {
    boost::asio::co_spawn(strand, std::move(task), std::move(finish));
  } else {
    boost::asio::co_spawn(
        strand, std::move(task),
        [finish = std::move(finish)](std::exception_ptr error, T) mutable { finish(error); });
  }
  return JoinHandle(std::move(state));
}

template <typename T>
JoinHandle spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> task,
                 std::string name) {
  return spawn(executor, std::move(task), report_failure(std::move(name)));
}

template <typename T>
JoinHandle spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> task,
                 const char* name) {
  return spawn(executor, std::move(task), report_failure(name));
}

// Starts a task made by calling `make`, which lives as long as the task (so a lambda's
// captures stay valid while its coroutine runs).
template <typename Make, typename Done>
requires std::is_invocable_v<Make&> JoinHandle
spawn_with(const boost::asio::any_io_executor& executor, Make make, Done done) {
  using Task = std::invoke_result_t<Make&>;
  using T = typename Task::value_type;
  auto owner = [](Make make) -> boost::asio::awaitable<T> {
    auto task = make();
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      auto value = co_await std::move(task);
      co_return value;
    }
  };
  return spawn(executor, owner(std::move(make)), std::move(done));
}

}  // namespace fw
