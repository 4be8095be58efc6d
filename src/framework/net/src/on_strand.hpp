#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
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
//
// The caller's cancellation is carried to the strand by a signal both sides own. co_spawn's own
// forwarding hands the strand a pointer into the caller's slot, which dangles once the work has
// ended and the caller has gone on to its next operation before that hand-over ran.
template <typename T, typename Executor>
boost::asio::awaitable<T> on_strand(const Executor& executor, boost::asio::awaitable<T> work) {
  auto signal = std::make_shared<boost::asio::cancellation_signal>();
  boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
  auto caller = state.slot();
  if (caller.is_connected()) {
    caller.assign([signal, executor](boost::asio::cancellation_type type) {
      boost::asio::dispatch(executor, [signal, type] { signal->emit(type); });
    });
  }
  auto wrapped = as_optional(std::move(work));
  auto spawned = boost::asio::co_spawn(
      executor, std::move(wrapped),
      boost::asio::bind_cancellation_slot(signal->slot(), boost::asio::use_awaitable));
  std::optional<T> out = co_await std::move(spawned);
  if (caller.is_connected()) caller.clear();
  co_return std::move(*out);
}

}  // namespace fw::net::detail
