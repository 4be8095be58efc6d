#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace net_test {

// Runs one awaitable to its end on a private io_context served by `threads` threads, so the
// clients' strands are exercised as they are in the application.
template <typename T>
T run(boost::asio::awaitable<T> work, int threads = 3) {
  boost::asio::io_context io;
  std::optional<T> out;
  std::exception_ptr failure;
  auto body = [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(work)); };
  boost::asio::co_spawn(io, std::move(body), [&](std::exception_ptr e) { failure = e; });
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&] { io.run(); });
  io.run();
  for (auto& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

inline void run(boost::asio::awaitable<void> work, int threads = 3) {
  auto wrapped = [](boost::asio::awaitable<void> inner) -> boost::asio::awaitable<bool> {
    co_await std::move(inner);
    co_return true;
  };
  run(wrapped(std::move(work)), threads);
}

}  // namespace net_test
