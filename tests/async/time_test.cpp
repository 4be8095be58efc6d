#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include <framework/async/channel.hpp>
#include <framework/async/timeout.hpp>
#include <framework/async/watch.hpp>

#include "test_runtime.hpp"

namespace {

namespace asio = boost::asio;
using async_test::TestRuntime;
using tenvora::ErrorKind;
using namespace std::chrono_literals;

class TimeTest : public ::testing::Test {
 protected:
  TestRuntime rt;
  fw::ManualClock clock;
};

TEST_F(TimeTest, SleepsEndOnlyWhenTheManualClockPassesTheirDeadline) {
  const auto start = clock.now();
  std::atomic<int> woke{0};
  auto sleeper = [](fw::ManualClock& clock, fw::Clock::duration length,
                    std::atomic<int>& woke) -> asio::awaitable<void> {
    co_await clock.sleep_for(length);
    ++woke;
  };
  fw::spawn(rt.executor(), sleeper(clock, 3s, woke), "short");
  fw::spawn(rt.executor(), sleeper(clock, 10s, woke), "long");
  ASSERT_TRUE(clock.wait_for_sleepers(2));
  clock.advance(2s);
  EXPECT_EQ(clock.sleepers(), 2u);
  clock.advance(1s);
  ASSERT_TRUE(async_test::eventually([&] { return woke.load() == 1; }));
  EXPECT_EQ(clock.sleepers(), 1u);
  clock.advance(7s);
  ASSERT_TRUE(async_test::eventually([&] { return woke.load() == 2; }));
  EXPECT_EQ(clock.now() - start, 10s);
  // A deadline already passed resolves at once.
  rt.run(clock.sleep_until(start));
}

// A closed clock ends the sleeps that wait and every later one, so a loop that sleeps again
// after an ended sleep cannot wait for good.
TEST_F(TimeTest, AClosedManualClockEndsEverySleepNowAndLater) {
  std::atomic<int> aborted{0};
  auto sleeper = [](fw::ManualClock& clock, std::atomic<int>& aborted) -> asio::awaitable<void> {
    for (int round = 0; round < 3; ++round) {
      try {
        co_await clock.sleep_for(1h);
      } catch (const boost::system::system_error& e) {
        if (e.code() == asio::error::operation_aborted) ++aborted;
      }
    }
  };
  auto done = fw::spawn(rt.executor(), sleeper(clock, aborted), "sleeper");
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.close();
  rt.run(done.join());
  EXPECT_EQ(aborted.load(), 3);
  EXPECT_EQ(clock.sleepers(), 0u);
  // Even a deadline already passed is no longer kept.
  EXPECT_THROW(rt.run(clock.sleep_until(clock.now())), boost::system::system_error);
}

// What with_timeout answers, by which side ends first.
TEST_F(TimeTest, WithTimeoutCases) {
  struct Case {
    const char* name;
    bool answer_first;  // the inner operation gets its value before the time runs out
    bool inner_throws;
  };
  const Case cases[] = {
      {"answer within the limit", true, false},
      {"limit reached first", false, false},
      {"inner fails within the limit", true, true},
  };
  for (const auto& c : cases) {
    auto [tx, rx] = fw::channel<int>(1);
    std::atomic<bool> inner_cancelled{false};
    auto inner = [](fw::Receiver<int>& rx, bool throws,
                    std::atomic<bool>& cancelled) -> asio::awaitable<tenvora::Result<int>> {
      try {
        auto op = rx.receive();
        auto value = co_await std::move(op);
        if (throws) throw std::runtime_error("inner broke");
        co_return value;
      } catch (const boost::system::system_error&) {
        cancelled = true;
        throw;
      }
    };
    auto timed = rt.start(
        [](fw::ManualClock& clock,
           asio::awaitable<tenvora::Result<int>> inner) -> asio::awaitable<tenvora::Result<int>> {
          auto op = fw::with_timeout(clock, 30s, std::move(inner), "the phone did not answer");
          co_return co_await std::move(op);
        }(clock, inner(rx, c.inner_throws, inner_cancelled)));
    ASSERT_TRUE(clock.wait_for_sleepers(1)) << c.name;
    if (c.answer_first) {
      EXPECT_TRUE(tx.try_send(7)) << c.name;
    } else {
      clock.advance(29s);
      EXPECT_EQ(clock.sleepers(), 1u) << c.name;
      clock.advance(1s);
    }
    if (c.inner_throws) {
      EXPECT_THROW(async_test::get(std::move(timed)), std::runtime_error) << c.name;
    } else if (c.answer_first) {
      auto result = async_test::get(std::move(timed));
      ASSERT_TRUE(result) << c.name;
      EXPECT_EQ(*result, 7);
    } else {
      auto result = async_test::get(std::move(timed));
      EXPECT_EQ(result.error_kind(), ErrorKind::TimedOut) << c.name;
      EXPECT_EQ(result.error(), "the phone did not answer") << c.name;
      EXPECT_TRUE(inner_cancelled) << c.name;
    }
    // Whatever ended it, nothing is left sleeping or waiting.
    EXPECT_TRUE(async_test::eventually([&] { return clock.sleepers() == 0; })) << c.name;
    EXPECT_FALSE(c.answer_first && inner_cancelled) << c.name;
  }
}

// An outer limit cancels an inner limited operation, which in turn cancels what it waits for.
TEST_F(TimeTest, NestedLimitsCancelInward) {
  auto [tx, rx] = fw::channel<int>(1);
  auto inner = [](fw::ManualClock& clock,
                  fw::Receiver<int>& rx) -> asio::awaitable<tenvora::Result<int>> {
    auto op = fw::with_timeout(clock, 60s, rx.receive(), "inner limit");
    co_return co_await std::move(op);
  };
  auto timed = rt.start(
      [](fw::ManualClock& clock,
         asio::awaitable<tenvora::Result<int>> inner) -> asio::awaitable<tenvora::Result<int>> {
        auto op = fw::with_timeout(clock, 5s, std::move(inner), "outer limit");
        co_return co_await std::move(op);
      }(clock, inner(clock, rx)));
  ASSERT_TRUE(clock.wait_for_sleepers(2));
  clock.advance(5s);
  auto result = async_test::get(std::move(timed));
  EXPECT_EQ(result.error(), "outer limit");
  EXPECT_TRUE(async_test::eventually([&] { return clock.sleepers() == 0; }));
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_EQ(*rx.try_receive(), 1);  // the cancelled receive took nothing
}

// A worker's wait for "the next event or the stop signal": the side that ends first wins, the
// other is cancelled, and nothing it took is lost.
TEST_F(TimeTest, RaceKeepsWhatEitherSideGot) {
  struct Case {
    const char* name;
    bool send_value;
    bool stop;
  };
  const Case cases[] = {
      {"a value arrives", true, false},
      {"the stop signal comes", false, true},
  };
  for (const auto& c : cases) {
    auto [tx, rx] = fw::channel<int>(4);
    auto [stop, stopped] = fw::watch<bool>(false);
    auto raced =
        rt.start([](fw::Receiver<int>& rx, fw::WatchReceiver<bool> stopped)
                     -> asio::awaitable<fw::Raced<tenvora::Result<int>, tenvora::Result<bool>>> {
          auto next = rx.receive();
          auto halt = stopped.wait_for([](bool s) { return s; });
          auto op = fw::race(std::move(next), std::move(halt));
          co_return co_await std::move(op);
        }(rx, stopped));
    if (c.send_value) {
      EXPECT_TRUE(tx.try_send(5));
    }
    if (c.stop) stop.set(true);
    auto result = async_test::get(std::move(raced));
    EXPECT_EQ(result.first.has_value(), c.send_value) << c.name;
    EXPECT_EQ(result.second.has_value(), c.stop) << c.name;
    if (c.send_value) {
      EXPECT_EQ(**result.first, 5);
    }
    // The losing receive took nothing: a value sent now is there to take.
    EXPECT_TRUE(tx.try_send(6));
    EXPECT_EQ(*rx.try_receive(), 6) << c.name;
  }
}

TEST_F(TimeTest, TheSystemClockSleepsOnTheRuntimeTimers) {
  auto clock = fw::system_clock();
  const auto before = clock->now();
  // A deadline in the past must not wait at all.
  rt.run(clock->sleep_until(before - 1h));
  auto result = rt.run([](fw::Clock& clock) -> asio::awaitable<tenvora::Result<int>> {
    auto op = fw::with_timeout(clock, 1h, [](int v) -> asio::awaitable<int> { co_return v; }(3));
    co_return co_await std::move(op);
  }(*clock));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 3);
  EXPECT_LT(clock->now() - before, 1h);
}

}  // namespace
