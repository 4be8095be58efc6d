#include "framework/runtime.hpp"

#include <pthread.h>

#include <algorithm>

#include "framework/crash/crash_report.hpp"

namespace fw {

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads)
    : work_(boost::asio::make_work_guard(io_)), blocking_(std::max(1u, blocking_threads)) {
  if (task_threads == 0) task_threads = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
  for (unsigned i = 0; i < task_threads; ++i) {
    threads_.emplace_back([this] {
      // Named for a crash report, and with a stack of their own for its handler.
      pthread_setname_np(pthread_self(), "tenvora-tasks");
      crash::protect_this_thread();
      io_.run();
    });
  }
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
  // Not stopped: a job already handed over (a save, say) still runs to its end.
  blocking_.join();
}

}  // namespace fw
