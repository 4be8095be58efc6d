/*
 * Pins down how spawned coroutines end: which errors mean cancellation, when a join resolves,
 * where an escaped exception goes, and how a blocking call leaves the task threads and comes back.
 * A task is spawned either with a callback that receives its exception pointer, null after a
 * normal end, or with a name that appears in the line printed when it fails. Tests join the
 * returned handle, or wait on a promise the task fills, before they check what it left behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <stdexcept>
#include <thread>

#include <framework/async/blocking.hpp>
#include <framework/async/cancelled.hpp>
#include <framework/async/spawn.hpp>
#include <framework/async/watch.hpp>

#include "test_runtime.hpp"

namespace {

namespace asio = boost::asio;
using async_test::TestRuntime;

class TaskTest : public ::testing::Test {
 protected:
  TestRuntime rt;
};

// Only an aborted operation counts as asked to stop; every other ending is a failure to report.
TEST(Cancellation, OnlyAnAbortedOperationIsACancellation) {
  using boost::system::system_error;
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool cancelled;
  };
  // The last row matters because a null pointer stands for a normal ending, which must not be
  // mistaken for a request to stop.
  const Case cases[] = {
      {"aborted", std::make_exception_ptr(system_error(asio::error::operation_aborted)), true},
      {"refused", std::make_exception_ptr(system_error(asio::error::connection_refused)), false},
      {"other exception", std::make_exception_ptr(std::runtime_error("boom")), false},
      {"no error", nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::is_cancellation(c.error), c.cancelled) << c.name;
}

// A worker that runs until its stop signal; its handle ends only after it did.
TEST_F(TaskTest, JoinEndsAfterTheStoppedTaskHasEnded) {
  auto [stop, stopped] = fw::watch<bool>(false);
  std::atomic<bool> cleaned_up{false};
  auto worker = [](fw::WatchReceiver<bool> stopped,
                   std::atomic<bool>& cleaned_up) -> asio::awaitable<void> {
    // The watch starts at false, so the worker waits here until the test sets true. The result is
    // discarded, so cleanup also follows a wait that ended with an error result.
    auto op = stopped.wait_for([](bool s) { return s; });
    (void)co_await std::move(op);
    cleaned_up = true;
  };
  std::atomic<int> done_calls{0};
  fw::JoinHandle handle =
      fw::spawn(rt.executor(), worker(stopped, cleaned_up), [&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        EXPECT_TRUE(cleaned_up);
        ++done_calls;
      });
  EXPECT_FALSE(handle.ended());
  // The handle is copied into the coroutine; both copies refer to the same task, so the test can
  // join again through its own.
  auto joined = rt.start([](fw::JoinHandle handle) -> asio::awaitable<bool> {
    co_await handle.join();
    co_return handle.ended();
  }(handle));
  // A zero wait only polls. The stop signal is not set yet, so the worker cannot have ended and
  // the join must still be pending.
  EXPECT_EQ(joined.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  stop.set(true);
  EXPECT_TRUE(async_test::get(std::move(joined)));
  // Read right after the join without polling, so the callback has to finish before the join
  // resolves.
  EXPECT_EQ(done_calls.load(), 1);
  // Joining an ended task, and a handle of no task, resolves at once.
  rt.run(handle.join());
  rt.run(fw::JoinHandle().join());
  EXPECT_TRUE(fw::JoinHandle().ended());
}

TEST_F(TaskTest, AnEscapedExceptionReachesOnDone) {
  std::promise<std::string> seen;
  auto failing = []() -> asio::awaitable<int> {
    throw std::runtime_error("disk on fire");
    // Never reached, but it makes the lambda a coroutine. Without it the exception would be thrown
    // by the call itself, on the test thread, before spawn had a task to watch.
    co_return 1;
  };
  auto handle = fw::spawn(rt.executor(), failing(),
                          [&](std::exception_ptr error) { seen.set_value(fw::describe(error)); });
  EXPECT_EQ(async_test::get(seen.get_future()), "disk on fire");
  rt.run(handle.join());
}

TEST_F(TaskTest, ByDefaultAFailedTaskIsOneLineOnStandardErrorNamingIt) {
  auto failing = []() -> asio::awaitable<void> {
    throw std::runtime_error("lost the relay");
    co_return;
  };
  // Capturing starts before the spawn because the task may fail at once on another thread; the
  // join then makes sure the line is written before it is read.
  testing::internal::CaptureStderr();
  auto handle = fw::spawn(rt.executor(), failing(), "route worker");
  rt.run(handle.join());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[tenvora] task route worker failed: lost the relay\n");
}

TEST_F(TaskTest, SpawnWithKeepsTheLambdaAliveForItsCoroutine) {
  auto text = std::make_shared<std::string>("captured");
  std::promise<std::string> seen;
  // A lambda's captures live in the closure object, not in the coroutine's frame, so the closure
  // has to outlive the coroutine that reads `text` and `seen`.
  auto handle = fw::spawn_with(
      rt.executor(),
      [text, &seen]() -> asio::awaitable<void> {
        co_await asio::this_coro::executor;
        seen.set_value(*text);
      },
      "lambda");
  // Gives up the test's own reference, so from here only the lambda's capture can keep the string
  // alive.
  text.reset();
  EXPECT_EQ(async_test::get(seen.get_future()), "captured");
  rt.run(handle.join());
}

// The call runs on the blocking pool; the coroutine resumes on its own strand.
TEST_F(TaskTest, RunBlockingLeavesTheTaskThreadsFree) {
  struct Seen {
    std::thread::id caller, callee;
    bool back_on_strand = false;
    int value = 0;
  };
  auto seen = rt.run([](asio::any_io_executor pool) -> asio::awaitable<Seen> {
    Seen s;
    s.caller = std::this_thread::get_id();
    const auto executor = co_await asio::this_coro::executor;
    // Capturing `s` by reference works because it lives in the frame of this coroutine, which
    // stays suspended until the call has returned.
    auto op = fw::run_blocking(pool, [&s] {
      s.callee = std::this_thread::get_id();
      return 42;
    });
    s.value = co_await std::move(op);
    // target() gives null for any other executor type, so this relies on the task running on
    // exactly this kind of strand.
    s.back_on_strand =
        executor.target<asio::strand<asio::any_io_executor>>()->running_in_this_thread();
    co_return s;
  }(rt.blocking()));
  EXPECT_EQ(seen.value, 42);
  EXPECT_NE(seen.caller, seen.callee);
  EXPECT_TRUE(seen.back_on_strand);
}

TEST_F(TaskTest, RunBlockingRethrowsWhatTheCallThrew) {
  auto outcome = rt.run([](asio::any_io_executor pool) -> asio::awaitable<std::string> {
    try {
      // The return type is spelled out because a body that only throws would be deduced as void.
      // The handler below matches only if the exception crosses from the pool thread with its type
      // intact.
      auto op = fw::run_blocking(pool, []() -> int { throw std::invalid_argument("bad file"); });
      (void)co_await std::move(op);
      co_return "no exception";
    } catch (const std::invalid_argument& e) {
      co_return e.what();
    }
  }(rt.blocking()));
  EXPECT_EQ(outcome, "bad file");
}

}  // namespace
