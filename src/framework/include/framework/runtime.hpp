#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <thread>
#include <vector>

namespace fw {

// The asynchronous runtime: a few threads for tasks, and a separate pool for blocking work.
// Destruction stops the task threads, then waits for every blocking job already handed over.
class Runtime {
 public:
  explicit Runtime(unsigned task_threads = 0, unsigned blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  boost::asio::io_context& io() { return io_; }
  boost::asio::thread_pool& blocking() { return blocking_; }
  // Where fw::run_blocking sends its work.
  boost::asio::any_io_executor blocking_executor() { return blocking_.get_executor(); }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
};

}  // namespace fw
