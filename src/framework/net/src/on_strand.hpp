#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <utility>

namespace fw::net::detail {

template <typename T>
boost::asio::awaitable<std::optional<T>> as_optional(boost::asio::awaitable<T> work) {
  co_return co_await std::move(work);
}

// Runs `work` on `executor` (a connection's strand, so its timers and operations never race) and
// resumes the caller on its own. A cancellation of the caller reaches `work`. The result need not
// be default-constructible.
template <typename T, typename Executor>
boost::asio::awaitable<T> on_strand(const Executor& executor, boost::asio::awaitable<T> work) {
  auto wrapped = as_optional(std::move(work));
  auto spawned = boost::asio::co_spawn(executor, std::move(wrapped), boost::asio::use_awaitable);
  std::optional<T> out = co_await std::move(spawned);
  co_return std::move(*out);
}

}  // namespace fw::net::detail
