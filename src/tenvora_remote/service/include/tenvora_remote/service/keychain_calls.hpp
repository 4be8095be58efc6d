#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <type_traits>

#include <framework/async/clock.hpp>
#include <framework/async/oneshot.hpp>
#include <framework/async/timeout.hpp>

#include "tenvora/result.hpp"

namespace tenvora_remote {

inline constexpr const char* kStorageSilent = "protected Remote storage did not answer";
// Time for an unlock prompt to be answered.
inline constexpr std::chrono::milliseconds kKeychainLimit{30'000};

// The keychain's own threads, shared by the process. A Secret Service waiting on a prompt
// holds one of them, never a thread that saves remote.json or runs a task; they are never
// joined, so a call that never returns does not hold the exit either. Two, so one prompt that
// nobody answers leaves a thread for the next call.
inline constexpr int kKeychainThreads = 2;
boost::asio::any_io_executor keychain_executor();

namespace detail {
inline tenvora::Error keychain_gone() {
  return tenvora::fail("protected Remote storage is unavailable");
}
}  // namespace detail

// Runs `call` (which answers a tenvora::Result) on `keychain` and waits for it at most `limit`
// on `clock`. Past the limit the answer is "protected Remote storage did not answer" (TimedOut)
// and the call is left to finish on its thread, its answer dropped: `call` must own whatever
// it uses.
template <typename Fn>
boost::asio::awaitable<std::invoke_result_t<Fn&>> keychain_call(
    boost::asio::any_io_executor keychain, fw::Clock& clock, std::chrono::milliseconds limit,
    Fn call) {
  using R = std::invoke_result_t<Fn&>;
  auto [answer, waiting] = fw::oneshot<R>();
  boost::asio::post(keychain, [call = std::move(call), answer = std::move(answer)]() mutable {
    try {
      answer.send(call());
    } catch (...) {
      // Dropped unanswered: the waiter hears that the keychain is unavailable.
    }
  });
  auto receiving = waiting.receive();
  auto bounded = fw::with_timeout(clock, limit, std::move(receiving), kStorageSilent);
  tenvora::Result<R> got = co_await std::move(bounded);
  if (got) co_return std::move(*got);
  if (got.error_kind() == tenvora::ErrorKind::TimedOut) co_return R(std::move(got).take_error());
  co_return R(detail::keychain_gone());
}

}  // namespace tenvora_remote
