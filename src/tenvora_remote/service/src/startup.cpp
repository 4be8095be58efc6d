/*
 * Loads the remote state and builds the core on the keychain's threads, while coroutines wait for
 * the result and retry. post_attempt runs one attempt and stores a core or an error in the shared
 * Running slot; await_attempt starts or joins an attempt and waits for the count of ended attempts
 * to rise. keep_starting drives this until the service works or the error is not worth retrying,
 * with until_unlocked polling the storage in between. Where both mutexes are held, Startup's is
 * taken before Running's.
 */
#include <boost/asio/post.hpp>

#include <framework/async/timeout.hpp>

#include "service_parts.hpp"
#include "startup_load.hpp"
#include "tenvora_remote/service/remote_service.hpp"

namespace tenvora_remote {

namespace {

using Startup = RemoteService::Startup;
using Running = RemoteService::Running;

// What an attempt ends with: a working core, or the error the service answers with.
std::shared_ptr<RemoteCore> build_core(Startup& startup, SidecarConfig config, LoadedRemote loaded,
                                       std::shared_ptr<RelayClient> http) {
  // The core takes over the loaded store, identity and saved state; the rest of its runtime state
  // starts out empty.
  return std::make_shared<RemoteCore>(
      std::move(loaded.store), startup.options.secrets, std::move(loaded.identity),
      RuntimeState{std::move(loaded.state), std::nullopt, {}, {}}, std::move(config),
      std::move(http), startup.options.relay_origin, startup.links);
}

// One attempt on the keychain's threads: the whole of it blocks on the keychain and the disk.
// Its outcome lands however late it comes; a waiter that gave up meanwhile is not needed.
void post_attempt(std::shared_ptr<Startup> startup, std::shared_ptr<Running> running,
                  SidecarConfig config) {
  // The job owns shared pointers to both structures, so it can still finish and record its outcome
  // after the service object or the waiting coroutine is gone.
  auto attempt = [startup, running, config = std::move(config)]() mutable {
    std::shared_ptr<RemoteCore> core;
    std::optional<tenvora::Error> error;
    try {
      // A load error takes precedence over a relay client error. The client's result is read and
      // not moved from, because startup keeps it for later attempts.
      auto loaded =
          load_remote(startup->path, startup->options.file_steps, *startup->options.secrets);
      if (!loaded)
        error = std::move(loaded).take_error();
      else if (!*startup->http)
        error = tenvora::fail(startup->http->error());
      else
        core = build_core(*startup, std::move(config), std::move(loaded.value()),
                          startup->http->value());
    } catch (const std::exception& e) {
      // Turning the exception into an error lets the code below run; otherwise under_way would
      // stay true and waiters would not be woken.
      error = tenvora::fail(e.what());
    }
    std::uint64_t ended = 0;
    {
      std::lock_guard lock(startup->mutex);
      std::lock_guard slot(running->mutex);
      if (core) {
        running->core = std::move(core);
        // Clears an error left by an earlier attempt or by a waiter that timed out on this one.
        running->error.reset();
      } else {
        running->error = std::move(error);
      }
      startup->under_way = false;
      ended = ++startup->ended;
    }
    // Sent after both locks are released, so a woken waiter can take them at once.
    startup->ended_tx.set(ended);
  };
  boost::asio::post(startup->links.keychain, std::move(attempt));
}

}  // namespace

bool startup_retryable(tenvora::ErrorKind kind) {
  return kind == tenvora::ErrorKind::Locked || kind == tenvora::ErrorKind::TimedOut ||
         kind == tenvora::ErrorKind::Busy;
}

// Returns the service's current outcome after one attempt has ended or the limit has passed. With
// launch false it only joins an attempt already under way, and returns at once if there is none.
boost::asio::awaitable<tenvora::Result<void>> RemoteService::await_attempt(
    bool launch, std::optional<std::chrono::milliseconds> limit) {
  const auto outcome = [this]() -> tenvora::Result<void> {
    if (auto error = current().error) return std::move(*error);
    return {};
  };
  std::shared_ptr<Startup> startup = startup_;
  if (!startup) co_return outcome();
  std::optional<std::string> sidecar_url;
  // Done before the mutex is taken, because the lock must not be held while the coroutine is
  // suspended.
  if (launch && startup->options.sidecar_url) {
    auto locating = startup->options.sidecar_url();
    sidecar_url = co_await std::move(locating);
  }
  std::uint64_t awaited = 0;
  {
    std::lock_guard lock(startup->mutex);
    if (working()) co_return outcome();
    if (!startup->under_way) {
      if (!launch) co_return outcome();
      startup->under_way = true;
      // The located URL goes into a copy, so startup->config keeps its original value for later
      // attempts.
      SidecarConfig config = startup->config;
      if (sidecar_url) config.sidecar_url = std::move(*sidecar_url);
      post_attempt(startup, running_, std::move(config));
    }
    // The attempt to wait for is the next one to end. If two have ended and a third is under way,
    // awaited is 3, whether this call started the third or joined it.
    awaited = startup->ended + 1;
  }
  fw::WatchReceiver<std::uint64_t> ended = startup->ended_rx;
  auto waiting = ended.wait_for([awaited](std::uint64_t n) { return n >= awaited; });
  if (!limit) {
    (void)co_await std::move(waiting);
    co_return outcome();
  }
  // The limit bounds only the wait; the posted attempt goes on and still records its outcome.
  auto bounded =
      fw::with_timeout(*startup->links.clock, *limit, std::move(waiting), kStorageSilent);
  auto waited = co_await std::move(bounded);
  if (waited || waited.error_kind() != tenvora::ErrorKind::TimedOut) co_return outcome();
  {
    // Still under way: the service says so until the attempt lands.
    std::lock_guard lock(startup->mutex);
    // The count is read again under the lock because the attempt may have landed just after the
    // time-out. If awaited is 3 and ended is already 3, the real outcome stays and the time-out
    // error is not written over it.
    if (startup->ended < awaited) {
      std::lock_guard slot(running_->mutex);
      running_->error = std::move(waited).take_error();
    }
  }
  co_return outcome();
}

boost::asio::awaitable<tenvora::Result<void>> RemoteService::start_up() {
  // The zero is only a placeholder: without startup_, await_attempt returns before it looks at the
  // limit.
  const std::chrono::milliseconds limit =
      startup_ ? startup_->options.startup_limit : std::chrono::milliseconds(0);
  return await_attempt(true, limit);
}

// Returns once the service works or the storage reports that it is unlocked. A failed or timed-out
// query counts as still locked and leads to another round. It needs startup_ to be set, which
// keep_starting checks before calling.
boost::asio::awaitable<void> RemoteService::until_unlocked() {
  std::shared_ptr<Startup> startup = startup_;
  for (;;) {
    co_await startup->links.clock->sleep_for(startup->options.unlock_poll);
    if (working()) co_return;
    auto asking =
        keychain_call(startup->links.keychain, *startup->links.clock, startup->links.keychain_limit,
                      [secrets = startup->options.secrets] { return secrets->storage_locked(); });
    auto locked = co_await std::move(asking);
    if (locked && !*locked) co_return;
  }
}

boost::asio::awaitable<void> RemoteService::keep_starting(fw::App& app, StartupReport report) {
  auto starting = start_up();
  tenvora::Result<void> outcome = co_await std::move(starting);
  bool failed_before = false;
  for (;;) {
    // Runs in every round, after failures too, so the report always pairs the start-up outcome
    // with the transport's state at that moment.
    const tenvora::Result<void> transport = reconcile_transport(app);
    if (report) report(outcome, transport);
    if (outcome) {
      bool refused = failed_before;
      {
        std::lock_guard lock(running_->mutex);
        refused = refused || running_->refused_while_starting;
      }
      // The page was answered with a start-up error; it learns of the working state here.
      if (refused) {
        if (auto snapshot = this->snapshot()) current().core->publish(*snapshot);
      }
      co_return;
    }
    if (!startup_ || !startup_retryable(outcome.error_kind())) co_return;
    failed_before = true;
    // After a time-out the attempt may still be blocked on the keychain, so this waits for it
    // without a limit and does not post another.
    if (outcome.error_kind() == tenvora::ErrorKind::TimedOut) {
      auto landing = await_attempt(false, std::nullopt);
      outcome = co_await std::move(landing);
      continue;
    }
    auto unlocking = until_unlocked();
    co_await std::move(unlocking);
    // Another caller may have brought the service up during the polling, in which case no new
    // attempt is needed.
    if (working()) co_return;
    auto again = start_up();
    outcome = co_await std::move(again);
  }
}

}  // namespace tenvora_remote
