#pragma once

#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/async/detail/parked.hpp"

namespace fw::detail {

// Two child tasks on one strand of their own, each of which may be cancelled, awaited together.
//
// Boost 1.81 ends the process when a cancellation reaches a spawned coroutine before its body
// has first suspended (or after it ended without suspending): co_spawn's entry point then
// throws outside its own try block. So a child here is told to stop only while its body is
// suspended inside an operation; a request that comes earlier keeps the body from starting,
// and one that comes later is dropped. Asio's || operators and parallel_group do not take this
// care and must not be used.
class Race : public std::enable_shared_from_this<Race> {
 public:
  static constexpr std::size_t kChildren = 2;

  explicit Race(boost::asio::any_io_executor executor);

  // Starts `body` as child `index`.
  void start(std::size_t index, boost::asio::awaitable<void> body);
  // Any thread: asks a child to stop; it still ends on its own road.
  void cancel(std::size_t index);
  // Resolves once both children have ended; the first to end makes the other stop. Cancelling
  // the waiting stops both children and still waits for them, so nothing they use is freed
  // under them; waiter_cancelled() then says so.
  boost::asio::awaitable<void> wait();
  bool waiter_cancelled();

  // After wait(): which child ended first, and how each ended (null when it returned).
  std::size_t first() const { return first_.value_or(0); }
  std::exception_ptr error(std::size_t index) const { return children_[index].error; }

 private:
  struct Child {
    boost::asio::cancellation_signal signal;
    bool started = false;
    bool finished = false;
    bool cancel_requested = false;
    std::exception_ptr error;
  };

  static boost::asio::awaitable<void> run_child(std::shared_ptr<Race> race, std::size_t index,
                                                boost::asio::awaitable<void> body);
  void child_ended(std::size_t index, std::exception_ptr error);
  // On the strand: emits the cancellation if the child is suspended in its body.
  void cancel_on_strand(std::size_t index);

  boost::asio::any_io_executor strand_;
  std::mutex mutex_;
  std::array<Child, kChildren> children_;
  std::optional<std::size_t> first_;
  std::size_t running_ = kChildren;
  bool waiter_cancelled_ = false;
  ParkedQueue<int> waiter_;
};

}  // namespace fw::detail
