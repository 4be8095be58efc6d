#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "framework/async/detail/parked.hpp"

namespace fw {

namespace detail {

// What a blocking call gave: its value or its exception.
template <typename R>
struct BlockingOutcome {
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> value;
};

template <typename R, typename Fn>
BlockingOutcome<R> call_caught(Fn& fn) {
  BlockingOutcome<R> out;
  try {
    if constexpr (std::is_void_v<R>) {
      fn();
      out.value.emplace();
    } else {
      out.value.emplace(fn());
    }
  } catch (...) {
    out.error = std::current_exception();
  }
  return out;
}

}  // namespace detail

// Runs `fn` on the blocking pool `pool` and resumes the awaiting coroutine on its own executor
// with fn's value, or rethrows what fn threw. The call cannot be cancelled: an await that is
// cancelled meanwhile still waits for fn to return, so fn may use what the coroutine holds.
template <typename Fn>
boost::asio::awaitable<std::invoke_result_t<Fn&>> run_blocking(boost::asio::any_io_executor pool,
                                                               Fn fn) {
  using R = std::invoke_result_t<Fn&>;
  using Outcome = detail::BlockingOutcome<R>;
  auto op = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Outcome)>(
      [pool](auto handler, Fn fn) {
        // Keeps the waiter's executor counted as busy until the answer is back.
        auto home = boost::asio::prefer(
            boost::asio::any_io_executor(boost::asio::get_associated_executor(handler)),
            boost::asio::execution::outstanding_work.tracked);
        boost::asio::post(pool, [handler = std::move(handler), fn = std::move(fn),
                                 home = std::move(home)]() mutable {
          Outcome out = detail::call_caught<R>(fn);
          boost::asio::post(home, [handler = std::move(handler), out = std::move(out)]() mutable {
            std::move(handler)(std::move(out));
          });
        });
      },
      boost::asio::use_awaitable, std::move(fn));
  Outcome outcome = co_await std::move(op);
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}

}  // namespace fw
