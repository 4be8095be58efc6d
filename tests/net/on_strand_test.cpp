/*
 * Checks that cancelling a coroutine on one io_context stops work it awaits on another. The caller
 * awaits on_strand, the work waits on a timer bound to the second context, and the signal is
 * emitted in between. The contexts are polled in turn on the test's thread, so nothing blocks.
 */
#include "on_strand.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <optional>

namespace {

namespace asio = boost::asio;
using fw::net::detail::on_strand;

// Two contexts run by hand, one handler at a time, so the order of hand-overs between the caller
// and the strand is the test's to choose.
struct TwoContexts {
  asio::io_context caller;
  asio::io_context strand;
  // Engaged from the start, since start() takes the slot through the optional.
  std::optional<asio::cancellation_signal> cancel{std::in_place};

  template <typename Body>
  void start(Body body) {
    asio::co_spawn(caller, std::move(body),
                   asio::bind_cancellation_slot(cancel->slot(), asio::detached));
  }
};

TEST(OnStrand, ACancellationOfTheCallerReachesTheWorkOnTheStrand) {
  TwoContexts run;
  bool aborted = false;
  bool timer_started = false;
  run.start([&]() -> asio::awaitable<void> {
    auto wait = [&]() -> asio::awaitable<int> {
      // An hour never passes within the test, so only the cancellation can end this wait.
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
      timer_started = true;
      co_await timer.async_wait(asio::use_awaitable);
      co_return 1;
    };
    try {
      co_await on_strand(run.strand.get_executor(), wait());
    } catch (const boost::system::system_error& e) {
      aborted = e.code() == asio::error::operation_aborted;
    }
  });
  run.caller.poll();
  run.strand.poll();
  ASSERT_TRUE(timer_started);
  run.cancel->emit(asio::cancellation_type::terminal);
  // Bounded rounds turn a lost cancellation into a failed expectation rather than a hang.
  for (int i = 0; i < 8 && !aborted; ++i) {
    run.strand.poll();
    run.caller.poll();
  }
  EXPECT_TRUE(aborted);
}

}  // namespace
