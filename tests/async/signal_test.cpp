/*
 * Covers three ways for tasks to coordinate: a watched value, a one-shot answer and a mutex that
 * is awaited instead of blocking a thread. The test thread usually plays the side that sets, sends
 * or releases, while coroutines on the runtime wait and hand their results back through futures.
 * Time limits and sleeps use the manual clock, and each advance comes after wait_for_sleepers has
 * confirmed that somebody sleeps. Several tests also use the same object again after a time-out,
 * to show that a cancelled wait leaves it working.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <framework/async/async_mutex.hpp>
#include <framework/async/oneshot.hpp>
#include <framework/async/timeout.hpp>
#include <framework/async/watch.hpp>

#include "test_runtime.hpp"

namespace {

namespace asio = boost::asio;
using async_test::TestRuntime;
using tenvora::ErrorKind;
using namespace std::chrono_literals;

class SignalTest : public ::testing::Test {
 protected:
  TestRuntime rt;
  fw::ManualClock clock;
};

TEST_F(SignalTest, AWatcherSeesTheLatestValueOnceAndThenWaits) {
  auto [tx, rx] = fw::watch<int>(0);
  // Only the newest value is kept, so two sets before the first wait count as one change, and
  // get() gives 2 without ever showing 1.
  tx.set(1);
  tx.set(2);
  EXPECT_TRUE(rt.run(rx.changed()));
  EXPECT_EQ(rx.get(), 2);
  // Nothing new: a second wait ends only with its time limit.
  auto again = rt.start([](fw::ManualClock& clock,
                           fw::WatchReceiver<int>& rx) -> asio::awaitable<tenvora::Result<void>> {
    auto op = fw::with_timeout(clock, 1s, rx.changed());
    co_return co_await std::move(op);
  }(clock, rx));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(1s);
  EXPECT_EQ(async_test::get(std::move(again)).error_kind(), ErrorKind::TimedOut);
  // The timed-out wait must leave the receiver usable, so this next change is still noticed.
  tx.set(3);
  EXPECT_TRUE(rt.run(rx.changed()));
  EXPECT_EQ(rx.get(), 3);
}

TEST_F(SignalTest, WaitForGivesTheFirstValueThatFits) {
  auto [tx, rx] = fw::watch<std::string>("starting");
  std::promise<tenvora::Result<std::string>> seen;
  fw::spawn(
      rt.executor(),
      [](fw::WatchReceiver<std::string> rx, auto& seen) -> asio::awaitable<void> {
        // "starting" and "running" both fail the test; "stopping" passes. As it is also the last
        // value set, the watcher gets it even if it first looks after both sets, so the test needs
        // no synchronisation before them.
        auto op = rx.wait_for([](const std::string& v) { return v.starts_with("stop"); });
        auto r = co_await std::move(op);
        seen.set_value(std::move(r));
      }(rx, seen),
      "watcher");
  tx.set("running");
  tx.set("stopping");
  auto value = seen.get_future().get();
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "stopping");
}

TEST_F(SignalTest, WatchersCloseWhenTheLastSenderGoesButFirstSeeTheLastChange) {
  auto [tx, rx] = fw::watch<bool>(false);
  // Subscribed before the change, so the change is new to `late` as well, even after `rx` has
  // consumed it.
  auto late = tx.subscribe();
  tx.set(true);
  // Drops the only sender. The unseen change is reported first, and Closed comes from the wait
  // after it.
  tx = fw::WatchSender<bool>();
  EXPECT_TRUE(rt.run(rx.changed()));
  EXPECT_TRUE(rx.get());
  auto closed = rt.run(rx.changed());
  EXPECT_EQ(closed.error_kind(), ErrorKind::Closed);
  EXPECT_EQ(closed.error(), "closed");
  EXPECT_TRUE(rt.run(late.changed()));  // each copy keeps its own place
}

TEST_F(SignalTest, OneShotCases) {
  // The four rows cross answered or dropped with waiting before or after. The order must make no
  // difference: an answer gives 5 and a dropped sender gives Closed.
  struct Case {
    const char* name;
    bool answer;      // the sender answers (else it is dropped unanswered)
    bool wait_first;  // the receiver waits before the sender acts
    tenvora::Result<int> expected;
  };
  const std::vector<Case> cases = {
      {"answered before waiting", true, false, 5},
      {"answered while waiting", true, true, 5},
      {"dropped before waiting", false, false, tenvora::fail(ErrorKind::Closed, "closed")},
      {"dropped while waiting", false, true, tenvora::fail(ErrorKind::Closed, "closed")},
  };
  for (const auto& c : cases) {
    auto [tx, rx] = fw::oneshot<int>();
    std::promise<tenvora::Result<int>> got;
    // Takes the receiver and promise by reference; they outlive the wait because each round blocks
    // on the promise's future before its locals go.
    auto waiter = [](fw::OneShotReceiver<int>& rx, auto& got) -> asio::awaitable<void> {
      auto op = rx.receive();
      auto r = co_await std::move(op);
      got.set_value(std::move(r));
    };
    if (c.wait_first) fw::spawn(rt.executor(), waiter(rx, got), "waiter");
    if (c.answer)
      EXPECT_TRUE(tx.send(5)) << c.name;
    else
      tx = fw::OneShotSender<int>();
    if (!c.wait_first) fw::spawn(rt.executor(), waiter(rx, got), "waiter");
    auto result = got.get_future().get();
    ASSERT_EQ(result.ok(), c.expected.ok()) << c.name;
    if (result)
      EXPECT_EQ(*result, *c.expected) << c.name;
    else
      EXPECT_EQ(result.error_kind(), ErrorKind::Closed) << c.name;
  }
}

TEST_F(SignalTest, AnAnswerAfterATimedOutWaitIsKeptAndASendToNobodyFails) {
  auto [tx, rx] = fw::oneshot<int>();
  std::promise<tenvora::Result<int>> first;
  fw::spawn(
      rt.executor(),
      [](fw::ManualClock& clock, fw::OneShotReceiver<int>& rx, auto& out) -> asio::awaitable<void> {
        auto op = fw::with_timeout(clock, 5s, rx.receive());
        auto r = co_await std::move(op);
        out.set_value(std::move(r));
      }(clock, rx, first),
      "timed wait");
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(5s);
  EXPECT_EQ(first.get_future().get().error_kind(), ErrorKind::TimedOut);
  // The time-out ended one wait, not the receiver, so the answer is accepted and kept for the next
  // receive.
  EXPECT_TRUE(tx.send(9));
  EXPECT_EQ(*rt.run(rx.receive()), 9);

  auto [tx2, rx2] = fw::oneshot<int>();
  { auto gone = std::move(rx2); }
  EXPECT_TRUE(tx2.receiver_gone());
  EXPECT_FALSE(tx2.send(1));
}

// Tasks holding the lock across waits never overlap, and get it in the order they asked.
TEST_F(SignalTest, AsyncMutexSerialisesHoldersAcrossAwaits) {
  fw::AsyncMutex mutex;
  std::mutex log_mutex;
  std::vector<std::string> log;
  std::atomic<int> inside{0}, overlaps{0}, finished{0};
  auto holder = [](fw::AsyncMutex& mutex, fw::ManualClock& clock, std::string name,
                   std::mutex& log_mutex, std::vector<std::string>& log, std::atomic<int>& inside,
                   std::atomic<int>& overlaps,
                   std::atomic<int>& finished) -> asio::awaitable<void> {
    auto op = mutex.lock();
    auto guard = co_await std::move(op);
    if (++inside > 1) ++overlaps;
    {
      // This blocking lock has its own scope so that it is released before the sleep. Held across
      // the co_await, it would stall the test's polling, and the coroutine might resume on a
      // different thread from the one that locked it.
      std::lock_guard lock(log_mutex);
      log.push_back(name);
    }
    co_await clock.sleep_for(1s);
    // Lowered while the guard is still held; the guard goes only when the coroutine ends.
    // Otherwise the next holder could find the count at 1 and report a false overlap.
    --inside;
    ++finished;
  };
  std::size_t started = 0;
  for (const char* name : {"first", "second", "third"}) {
    fw::spawn(rt.executor(), holder(mutex, clock, name, log_mutex, log, inside, overlaps, finished),
              name);
    // Each asks only once the one before it holds the lock or waits for it.
    ++started;
    // The clock stands still here, so the first task keeps the lock and the log stays at one
    // entry. With three started, two wait: 2 + 1 == 3. Without this step the tasks could ask in
    // any order and the expected log would not be fixed.
    ASSERT_TRUE(async_test::eventually([&] {
      std::lock_guard lock(log_mutex);
      return log.size() == 1 && mutex.waiting() + 1 == started;
    }));
  }
  for (int round = 0; round < 3; ++round) {
    // The next holder must have taken the lock and begun its sleep before time moves again, or the
    // advance would be spent on nobody.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(clock.sleepers(), 1u);  // only the holder sleeps; the others wait for the lock
    clock.advance(1s);
    ASSERT_TRUE(async_test::eventually([&] { return finished.load() == round + 1; }));
  }
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_TRUE(mutex.try_lock());
}

TEST_F(SignalTest, ATimedOutLockWaiterNeverHoldsTheLock) {
  fw::AsyncMutex mutex;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held);
  auto waited = rt.start(
      [](fw::AsyncMutex& mutex,
         fw::ManualClock& clock) -> asio::awaitable<tenvora::Result<fw::AsyncMutex::Guard>> {
        auto op = fw::with_timeout(clock, 2s, mutex.lock());
        co_return co_await std::move(op);
      }(mutex, clock));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(mutex.waiting(), 1u);
  clock.advance(2s);
  EXPECT_EQ(async_test::get(std::move(waited)).error_kind(), ErrorKind::TimedOut);
  // The cancelled waiter must leave the queue, or a later release could hand the lock to a task
  // that no longer wants it.
  EXPECT_EQ(mutex.waiting(), 0u);
  // `held` still owns the lock, so the time-out neither took it nor released it. Once `held` is
  // reset, the lock must be free at once.
  EXPECT_FALSE(mutex.try_lock());
  held.reset();
  EXPECT_TRUE(mutex.try_lock());
}

}  // namespace
