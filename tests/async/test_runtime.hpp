#pragma once

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <future>
#include <thread>
#include <vector>
#include "../support/eventually.hpp"

#include <framework/async/clock.hpp>
#include <framework/async/spawn.hpp>

namespace async_test {

// The value of a task's future; a task that has not ended after a generous limit fails the
// test instead of hanging it.
template <typename T>
T get(std::future<T> future) {
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "task did not end";
    std::abort();
  }
  return future.get();
}

// Task threads and a blocking pool, as the application has them, and a manual clock.
class TestRuntime {
 public:
  explicit TestRuntime(unsigned threads = 3) : work_(boost::asio::make_work_guard(io_)) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~TestRuntime() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    blocking_.join();
  }

  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  boost::asio::any_io_executor blocking() { return blocking_.get_executor(); }

  // Starts a task; its value (or what escaped it) arrives in the future.
  template <typename T>
  std::future<T> start(boost::asio::awaitable<T> task) {
    auto done = std::make_shared<std::promise<T>>();
    auto future = done->get_future();
    auto wrapped = deliver(std::move(task), done);
    fw::spawn(executor(), std::move(wrapped), [done](std::exception_ptr error) {
      if (error) done->set_exception(error);
    });
    return future;
  }

  // Runs a task to its end and gives its value.
  template <typename T>
  T run(boost::asio::awaitable<T> task) {
    return get(start(std::move(task)));
  }

 private:
  template <typename T>
  static boost::asio::awaitable<void> deliver(boost::asio::awaitable<T> task,
                                              std::shared_ptr<std::promise<T>> done) {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      done->set_value();
    } else {
      auto value = co_await std::move(task);
      done->set_value(std::move(value));
    }
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool blocking_{2};
  std::vector<std::thread> threads_;
};

using test_support::eventually;

}  // namespace async_test
