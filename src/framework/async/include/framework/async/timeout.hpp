#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <tenvora/result.hpp>

#include "framework/async/cancelled.hpp"
#include "framework/async/clock.hpp"
#include "framework/async/detail/race.hpp"

namespace fw {

inline constexpr const char* kTimedOut = "timed out";

namespace detail {

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<tenvora::Result<T>> : std::true_type {};

// A Result stays as it is; any other answer is wrapped in one.
template <typename T>
using TimedResult = std::conditional_t<
    IsResult<T>::value, T,
    std::conditional_t<std::is_void_v<T>, tenvora::Result<void>, tenvora::Result<T>>>;

template <typename T>
using Slot = std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>;

// Runs the inner operation and keeps its answer where with_timeout can find it.
template <typename T>
boost::asio::awaitable<void> keep_answer(boost::asio::awaitable<T> inner,
                                         std::shared_ptr<Slot<T>> slot) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(inner);
    slot->emplace(true);
  } else {
    auto value = co_await std::move(inner);
    slot->emplace(std::move(value));
  }
}

}  // namespace detail

// Awaits `inner` for at most `limit` on `clock`. When the time runs out first, the inner
// operation is cancelled and awaited to its end, and the answer is a TimedOut error with
// `message`. An inner operation that still finishes with an answer keeps it, so nothing it
// took (a received value, a lock) is lost. Exceptions of `inner` pass through; cancelling the
// caller cancels both and throws operation_aborted once they have ended.
template <typename T>
boost::asio::awaitable<detail::TimedResult<T>> with_timeout(Clock& clock, Clock::duration limit,
                                                            boost::asio::awaitable<T> inner,
                                                            std::string message = kTimedOut) {
  namespace asio = boost::asio;
  const auto executor = co_await asio::this_coro::executor;
  auto race = std::make_shared<detail::Race>(executor);
  auto answer = std::make_shared<detail::Slot<T>>();
  auto keep = detail::keep_answer<T>(std::move(inner), answer);
  race->start(0, std::move(keep));
  auto sleep = clock.sleep_for(limit);
  race->start(1, std::move(sleep));
  auto ended = race->wait();
  co_await std::move(ended);
  if (answer->has_value()) {
    if constexpr (std::is_void_v<T>)
      co_return tenvora::Result<void>();
    else
      co_return detail::TimedResult<T>(std::move(**answer));
  }
  const std::exception_ptr inner_error = race->error(0);
  if (!race->waiter_cancelled() && race->first() == 1 && !race->error(1) &&
      is_cancellation(inner_error))
    co_return detail::TimedResult<T>(tenvora::fail(tenvora::ErrorKind::TimedOut, message));
  if (inner_error) std::rethrow_exception(inner_error);
  throw boost::system::system_error(asio::error::operation_aborted);
}

// What race() gives: the answer of each side that finished with one. The side that ends first
// cancels the other, which may still finish with an answer of its own (a value received at
// that moment); it is kept rather than lost. A side answering `void` shows as true.
template <typename A, typename B>
struct Raced {
  detail::Slot<A> first;
  detail::Slot<B> second;
};

// Runs both operations until one ends, then cancels the other and waits for it to end. An
// exception other than the cancellation passes through (the first side's first); cancelling
// the caller cancels both and throws operation_aborted once they have ended.
template <typename A, typename B>
boost::asio::awaitable<Raced<A, B>> race(boost::asio::awaitable<A> a, boost::asio::awaitable<B> b) {
  namespace asio = boost::asio;
  const auto executor = co_await asio::this_coro::executor;
  auto race = std::make_shared<detail::Race>(executor);
  auto first = std::make_shared<detail::Slot<A>>();
  auto second = std::make_shared<detail::Slot<B>>();
  auto keep_first = detail::keep_answer<A>(std::move(a), first);
  race->start(0, std::move(keep_first));
  auto keep_second = detail::keep_answer<B>(std::move(b), second);
  race->start(1, std::move(keep_second));
  auto ended = race->wait();
  co_await std::move(ended);
  for (std::size_t side = 0; side < 2; ++side) {
    const std::exception_ptr error = race->error(side);
    if (error && !is_cancellation(error)) std::rethrow_exception(error);
  }
  if (race->waiter_cancelled() && !first->has_value() && !second->has_value())
    throw boost::system::system_error(asio::error::operation_aborted);
  co_return Raced<A, B>{std::move(*first), std::move(*second)};
}

}  // namespace fw
