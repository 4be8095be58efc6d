/*
 * Exercises a bounded channel from both ends: plain calls that never wait, sends and receives that
 * suspend, closing from either side, and receives cut short by a time-out. Where a call has to
 * wait, a coroutine on the runtime's threads takes one end, the test thread drives the other, and
 * the outcome usually comes back through a promise whose future blocks the test. Errors arrive as
 * results carrying an ErrorKind, so Busy, Closed and TimedOut are told apart by value. Time-outs
 * run on the manual clock, which must not be advanced until the coroutine is known to be sleeping
 * on it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <framework/async/channel.hpp>
#include <framework/async/timeout.hpp>

#include "test_runtime.hpp"

namespace {

namespace asio = boost::asio;
using async_test::TestRuntime;
using tenvora::ErrorKind;

// GoogleTest builds a new fixture for each test, so no test sees another's threads or a clock that
// another has moved.
class ChannelTest : public ::testing::Test {
 protected:
  TestRuntime rt;
  fw::ManualClock clock;
};

TEST_F(ChannelTest, TrySendNeverWaitsAndKeepsARefusedValue) {
  auto [tx, rx] = fw::channel<std::string>(2);
  std::string a = "a", b = "b", c = "c";
  EXPECT_TRUE(tx.try_send(std::move(a)));
  EXPECT_TRUE(tx.try_send(std::move(b)));
  // Both slots are taken, so this fails at once. std::move is only a cast: the channel must leave
  // its argument alone until it has a slot for it, or the retry below would send an emptied
  // string.
  auto full = tx.try_send(std::move(c));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error_kind(), ErrorKind::Busy);
  EXPECT_EQ(c, "c");  // refused, so still the caller's
  EXPECT_EQ(*rx.try_receive(), "a");
  EXPECT_TRUE(tx.try_send(std::move(c)));
  EXPECT_EQ(*rx.try_receive(), "b");
  EXPECT_EQ(*rx.try_receive(), "c");
  // An empty channel whose sender is still alive answers Busy, not Closed.
  EXPECT_EQ(rx.try_receive().error_kind(), ErrorKind::Busy);
}

TEST_F(ChannelTest, SendWaitsForRoomAndOrderIsKept) {
  auto [tx, rx] = fw::channel<int>(1);
  auto sent = std::make_shared<std::atomic<int>>(0);
  // Sender and counter are passed by value into the coroutine's frame. The test may return after
  // the fifth receive while the producer still has its last increment to do, so neither may live
  // on the test's stack.
  auto producer = [](fw::Sender<int> tx,
                     std::shared_ptr<std::atomic<int>> sent) -> asio::awaitable<void> {
    for (int i = 0; i < 5; ++i) {
      auto op = tx.send(i);
      auto ok = co_await std::move(op);
      EXPECT_TRUE(ok);
      ++*sent;
    }
  };
  fw::spawn(rt.executor(), producer(tx, sent), "producer");
  // One fits; the producer then waits with the second in hand.
  ASSERT_TRUE(async_test::eventually([&] { return sent->load() == 1; }));
  EXPECT_EQ(sent->load(), 1);
  for (int i = 0; i < 5; ++i) {
    // Each receive frees the only slot and lets the waiting send in, so the values come out as 0
    // to 4.
    auto next = rt.run(rx.receive());
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, i);
  }
}

TEST_F(ChannelTest, TheLastSenderGoingClosesAfterWhatWasBuffered) {
  auto [tx, rx] = fw::channel<int>(4);
  {
    fw::Sender<int> copy = tx;
    EXPECT_TRUE(copy.try_send(1));
  }
  // One copy gone, one left: still open.
  EXPECT_TRUE(tx.try_send(2));
  // Assigning an empty sender drops the last real one. The buffered 1 and 2 still come out; only
  // the third receive reports the close.
  tx = fw::Sender<int>();
  EXPECT_EQ(*rt.run(rx.receive()), 1);
  EXPECT_EQ(*rt.run(rx.receive()), 2);
  auto closed = rt.run(rx.receive());
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error_kind(), ErrorKind::Closed);
  EXPECT_EQ(closed.error(), "closed");
}

TEST_F(ChannelTest, AWaitingReceiverSeesTheCloseOfTheLastSender) {
  auto [tx, rx] = fw::channel<int>(4);
  std::promise<tenvora::Result<int>> got;
  fw::spawn(
      rt.executor(),
      [](fw::Receiver<int>& rx, auto& got) -> asio::awaitable<void> {
        auto op = rx.receive();
        auto r = co_await std::move(op);
        got.set_value(std::move(r));
      }(rx, got),
      "receiver");
  // Nothing confirms that the receive has already suspended, so Closed must be the answer whether
  // the close comes before or during the wait.
  tx = fw::Sender<int>();
  auto result = got.get_future().get();
  EXPECT_EQ(result.error_kind(), ErrorKind::Closed);
}

TEST_F(ChannelTest, DroppingTheReceiverFailsSendsAndReleasesBufferedValues) {
  auto [tx, rx] = fw::channel<std::shared_ptr<int>>(1);
  auto held = std::make_shared<int>(7);
  EXPECT_TRUE(tx.try_send(std::shared_ptr<int>(held)));
  std::promise<tenvora::Result<void>> blocked;
  fw::spawn(
      rt.executor(),
      [](fw::Sender<std::shared_ptr<int>> tx, std::shared_ptr<int> v,
         std::promise<tenvora::Result<void>>& out) -> asio::awaitable<void> {
        auto op = tx.send(std::move(v));
        auto r = co_await std::move(op);
        out.set_value(std::move(r));
      }(tx, held, blocked),
      "blocked sender");
  // Three owners: `held`, the copy filling the only slot, and the copy handed to the sending
  // coroutine.
  ASSERT_TRUE(async_test::eventually([&] { return held.use_count() == 3; }));
  { auto gone = std::move(rx); }
  auto refused = blocked.get_future().get();
  EXPECT_EQ(refused.error_kind(), ErrorKind::Closed);
  EXPECT_TRUE(tx.closed());
  std::shared_ptr<int> again = held;
  EXPECT_EQ(tx.try_send(std::move(again)).error_kind(), ErrorKind::Closed);
  // The buffered copy goes with the receiver and the sender's copy with its coroutine, which ends
  // on another thread, hence the polling. `held` and `again` make two.
  EXPECT_TRUE(async_test::eventually([&] { return held.use_count() == 2; }));  // `again` kept
}

// A receive cut short by a time-out takes nothing: the value sent afterwards is still there.
TEST_F(ChannelTest, ATimedOutReceiveTakesNoValue) {
  auto [tx, rx] = fw::channel<int>(4);
  std::promise<tenvora::Result<int>> outcome;
  fw::spawn(
      rt.executor(),
      [](fw::ManualClock& clock, fw::Receiver<int>& rx,
         std::promise<tenvora::Result<int>>& out) -> asio::awaitable<void> {
        auto op = fw::with_timeout(clock, std::chrono::seconds(5), rx.receive());
        auto r = co_await std::move(op);
        out.set_value(std::move(r));
      }(clock, rx, outcome),
      "timed receive");
  // Advancing too early would set the deadline 5 s after the already moved time, and the future
  // below would never become ready.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(std::chrono::seconds(5));
  auto timed_out = outcome.get_future().get();
  EXPECT_EQ(timed_out.error_kind(), ErrorKind::TimedOut);
  EXPECT_EQ(timed_out.error(), "timed out");
  EXPECT_TRUE(tx.try_send(41));
  EXPECT_EQ(*rx.try_receive(), 41);
}

// Values sent while receives are being timed out, over and over: every value arrives once.
TEST_F(ChannelTest, ValuesRacingTimeOutsAreNeitherLostNorDoubled) {
  constexpr int kRounds = 300;
  auto [tx, rx] = fw::channel<int>(kRounds);
  // `received` is kept apart from `count` because the test later forces `count` to end the loops;
  // the assertion needs the true number.
  std::atomic<int> sum{0}, count{0}, received{0};
  std::promise<void> finished;
  auto consumer = [](fw::ManualClock& clock, fw::Receiver<int>& rx, std::atomic<int>& sum,
                     std::atomic<int>& count, std::atomic<int>& received) -> asio::awaitable<void> {
    while (count.load() < kRounds) {
      auto op = fw::with_timeout(clock, std::chrono::milliseconds(10), rx.receive());
      auto got = co_await std::move(op);
      // A time-out only starts another round. Had the cancelled receive taken a value, it would
      // vanish here and `count` would never reach 300.
      if (!got) continue;
      sum += *got;
      ++received;
      ++count;
    }
  };
  fw::spawn(rt.executor(), consumer(clock, rx, sum, count, received),
            [&](std::exception_ptr) { finished.set_value(); });
  // Time moves only while the consumer sleeps, by exactly its 10 ms limit, so a tick can expire
  // the current wait. The 50 ms cap lets the ticker look at `count` again when nobody sleeps.
  std::thread ticker([&] {
    while (count.load() < kRounds) {
      if (clock.wait_for_sleepers(1, std::chrono::milliseconds(50)))
        clock.advance(std::chrono::milliseconds(10));
    }
  });
  for (int i = 1; i <= kRounds; ++i) {
    int value = i;
    while (!tx.try_send(std::move(value))) std::this_thread::yield();
  }
  const bool ended =
      finished.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  count = kRounds;  // lets the ticker go either way
  ticker.join();
  ASSERT_TRUE(ended) << "a value went missing";
  EXPECT_EQ(received.load(), kRounds);
  // The sum must be 300 * 301 / 2 = 45150. A value received twice in place of a lost one would
  // still give 300 receipts, but a different sum.
  EXPECT_EQ(sum.load(), kRounds * (kRounds + 1) / 2);
}

}  // namespace
