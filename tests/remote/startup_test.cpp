/*
 * Follows a service that exists before it can work: RemoteService::starting returns at once, and
 * keep_starting, launched in the background, makes the attempts that bring it up. The fixture's
 * keychain can be locked or made to hold its calls, and the tests watch what snapshots, switching
 * on and the page's events give meanwhile. Reports carries the outcome of keep_starting's attempts
 * back to the test thread. Time moves only by hand, so a test waits until the expected sleep is on
 * the clock before advancing it. Tests wait for the background run to finish before they let the
 * service go.
 */
#include <gtest/gtest.h>

#include <future>

#include "support/held_keychain.hpp"
#include "support/service_fixture.hpp"

namespace {

using namespace tenvora_remote;
using namespace std::chrono_literals;

// What keep_starting reported, attempt by attempt.
class Reports {
 public:
  // The returned callback keeps a bare pointer to this object, so the object must outlive the
  // keep_starting run that uses it. Only the attempt's own result is kept; the second argument is
  // ignored.
  StartupReport sink() {
    return [this](const tenvora::Result<void>& attempt, const tenvora::Result<void>&) {
      std::lock_guard lock(mutex_);
      // An empty entry means the attempt succeeded, so tests read EXPECT_FALSE(reports.wait(n)) as
      // "attempt n worked".
      outcomes_.push_back(attempt ? std::optional<tenvora::Error>()
                                  : tenvora::Error{attempt.error(), attempt.error_kind()});
      changed_.notify_all();
    };
  }
  // The `n`th report (from 1), once it has come; fails the test after a hang-detector limit.
  std::optional<tenvora::Error> wait(std::size_t n) {
    // The count is checked before sleeping, so a report that came earlier is found at once. Here n
    // must be at least 1, because entry n - 1 is read. After 20 seconds of real time a made-up
    // error is returned instead of reading past the end.
    std::unique_lock lock(mutex_);
    const bool came = changed_.wait_for(lock, 20s, [&] { return outcomes_.size() >= n; });
    EXPECT_TRUE(came) << "report " << n << " never came";
    return came ? outcomes_[n - 1] : tenvora::Error{"none", tenvora::ErrorKind::Other};
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return outcomes_.size();
  }

 private:
  // Guards outcomes_, which the start-up's callback fills while the test thread reads it.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<tenvora::Error>> outcomes_;
};

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    // A first start made the identity and remote.json.
    auto first = RemoteService::create(path(), remote_test::sidecar(), options());
    EXPECT_TRUE(first) << first.error();
    // These three values are the reference for later starts: a service that comes up after trouble
    // must show the same desktop_id, and neither the stored identity nor the file may have
    // changed.
    desktop_id = (*first)->snapshot()->desktop_id;
    identity_item = keychain->raw("desktop-identity-v1").value_or("");
    file_before = remote_test::read_text(path());
  }

  // Tests also call this just to read the default unlock_poll and startup_limit, so their clock
  // steps follow those defaults.
  RemoteServiceOptions options() {
    RemoteServiceOptions o;
    o.relay_origin = "https://relay.tenvora.example";
    o.secrets = keychain;
    o.spawn_worker = workers.factory();
    o.clock = clock;
    app.link(o);
    return o;
  }
  std::filesystem::path path() const { return dir / "remote.json"; }

  std::shared_ptr<RemoteService> start() {
    auto service = RemoteService::starting(path(), remote_test::sidecar(), options());
    // The run goes on in the background after this returns. Its future is kept in the fixture so
    // that the test can wait for its end while it still holds the service.
    running = app.launch(service->keep_starting(app, reports.sink()));
    return service;
  }
  // Lets the unlock watch take its next look, once it waits for it.
  void next_look() {
    const auto poll = options().unlock_poll;
    // The sleep must be waiting first, with its end exactly one poll from now; advancing by that
    // same amount then wakes it for a single look.
    ASSERT_TRUE(clock->wait_for_deadline(clock->now() + poll));
    clock->advance(poll);
  }
  static void expect_locked(const tenvora::Result<RemoteStateSnapshot>& result) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "protected Remote storage is locked");
    EXPECT_EQ(result.error_kind(), tenvora::ErrorKind::Locked);
  }

  remote_test::TempDir dir;
  std::shared_ptr<fw::ManualClock> clock = std::make_shared<fw::ManualClock>();
  std::shared_ptr<remote_test::HeldKeychain> keychain =
      std::make_shared<remote_test::HeldKeychain>();
  remote_test::WorkerLog workers;
  remote_test::TestApp app;
  Reports reports;
  std::future<void> running;
  std::string desktop_id, identity_item, file_before;
  // Declared last and so destroyed first, while the keychain, the clock and the application still
  // exist.
  remote_test::ReleasedAtEnd released{keychain};
};

TEST_F(StartupTest, ALockedKeychainKeepsTheIdentityAndRemoteAccessComesBackOnceUnlocked) {
  keychain->locked = true;
  // Nothing is launched yet, so the snapshot below gives the starting text and not the keychain's
  // refusal.
  auto service = RemoteService::starting(path(), remote_test::sidecar(), options());
  EXPECT_EQ(service->snapshot().error(), "Remote access is starting");
  running = app.launch(service->keep_starting(app, reports.sink()));

  const auto refused = reports.wait(1);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, "protected Remote storage is locked");
  expect_locked(service->snapshot());
  EXPECT_EQ(service->reconcile_transport(app).error(), "protected Remote storage is locked");
  // Switching on asks again; the keychain is still locked.
  expect_locked(app.run(service->set_enabled(app, true)));
  next_look();
  // Back to waiting for its next look, without another attempt.
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + options().unlock_poll));
  // Switching on made an attempt of its own, yet the count is still 1: reports cover only the
  // attempts keep_starting makes.
  EXPECT_EQ(reports.count(), 1u) << "tried again while the keychain said it was locked";

  keychain->locked = false;
  next_look();
  EXPECT_FALSE(reports.wait(2)) << reports.wait(2)->message;
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  auto snapshot = service->snapshot();
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(snapshot->desktop_id, desktop_id);
  // Being locked out must not be taken for having no identity: a newly made one would change this
  // item, the desktop_id and the file.
  EXPECT_EQ(keychain->raw("desktop-identity-v1"), identity_item);
  EXPECT_EQ(remote_test::read_text(path()), file_before);
  // The page that was told the error learns of the working state.
  ASSERT_FALSE(app.emitted().empty());
  EXPECT_EQ(app.emitted().back().second, boost::json::serialize(to_json(*snapshot)));
}

TEST_F(StartupTest, SwitchingOnStartsAServiceTheKeychainRefusedOnceItIsUnlocked) {
  keychain->locked = true;
  auto service = start();
  ASSERT_TRUE(reports.wait(1));
  keychain->locked = false;
  // Switching on retries the start itself, so the service works without the clock moving to the
  // watch's next look.
  auto switched = app.run(service->set_enabled(app, true));
  ASSERT_TRUE(switched) << switched.error();
  EXPECT_EQ(switched->desktop_id, desktop_id);
  EXPECT_EQ(switched->status, RemoteStatus::Ready);
  // The watch sees the service working and ends without another attempt.
  next_look();
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(reports.count(), 1u);
}

// A start-up emits no event, unless the page was answered "Remote access is starting" meanwhile.
TEST_F(StartupTest, APageAnsweredWhileStartingIsToldOfTheStart) {
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked while starting" : "not asked");
    // Both rounds use the same application, so events are counted from the start of each round.
    const std::size_t events_before = app.emitted().size();
    keychain->hold();
    auto service = RemoteService::starting(path(), remote_test::sidecar(), options());
    auto starting = app.launch(service->keep_starting(app, {}));
    // The held call keeps the attempt unfinished, which makes sure the question below is asked
    // during the start-up.
    ASSERT_TRUE(keychain->wait_for_waiting(1));
    if (asked) {
      EXPECT_EQ(service->snapshot().error(), "Remote access is starting");
    }
    keychain->release();
    ASSERT_EQ(starting.wait_for(20s), std::future_status::ready);
    ASSERT_TRUE(service->snapshot());
    EXPECT_EQ(app.emitted().size(), events_before + (asked ? 1 : 0));
  }
}

TEST_F(StartupTest, AnAttemptPastItsLimitIsAwaitedToItsEndNeverRepeated) {
  keychain->hold();
  // The fixture's first start has already used the keychain, so only calls made after this point
  // are counted.
  const int calls_before = keychain->calls();
  auto service = start();
  ASSERT_TRUE(keychain->wait_for_waiting(1));
  // Both the held call and the attempt's time limit must be in place before the clock moves, or
  // the advance could come before the limit is set.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(options().startup_limit);
  const auto silent = reports.wait(1);
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->message, "protected Remote storage did not answer");
  EXPECT_EQ(silent->kind, tenvora::ErrorKind::TimedOut);
  EXPECT_EQ(service->snapshot().error(), "protected Remote storage did not answer");

  // Switching on waits on the same attempt rather than starting a second one.
  auto switching = app.launch(service->set_enabled(app, true));
  // The switch sets a limit of its own, counted from the clock's present time. Seeing that sleep
  // shows it is already waiting when the keychain is released.
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + options().startup_limit));
  keychain->release();
  ASSERT_EQ(switching.wait_for(20s), std::future_status::ready);
  auto switched = switching.get();
  ASSERT_TRUE(switched) << switched.error();
  EXPECT_FALSE(reports.wait(2));
  EXPECT_EQ(service->snapshot()->desktop_id, desktop_id);
  // One call served both the timed-out attempt and the switch: the late answer was used and not
  // thrown away.
  EXPECT_EQ(keychain->calls() - calls_before, 1) << "the keychain was asked twice";
  // Its start-up ends before the service goes.
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
}

// Where the agent server is, as the shell gives it once it has confirmed the listener: counted
// each time an attempt asks.
struct SidecarAddress {
  std::pair<fw::WatchSender<std::optional<std::string>>,
            fw::WatchReceiver<std::optional<std::string>>>
      watched = fw::watch<std::optional<std::string>>(std::nullopt);
  // Shared, so that copies of the function from option() count in the same place the test reads.
  std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);

  // The receiver is taken by value, so the coroutine owns it for as long as it is suspended. The
  // lambda in option() only calls this function and is no coroutine itself, as its captures could
  // be gone before a suspended body resumed.
  static boost::asio::awaitable<std::string> given(
      fw::WatchReceiver<std::optional<std::string>> address) {
    auto waiting = address.wait_for([](const auto& url) { return url.has_value(); });
    auto url = co_await std::move(waiting);
    // If the wait ends without a value, the address is an empty string; otherwise the two
    // dereferences go through the wait's result and then the optional.
    co_return url ? **url : std::string();
  }
  std::function<boost::asio::awaitable<std::string>()> option() {
    return [receiver = watched.second, asked = asked] {
      ++*asked;
      return given(receiver);
    };
  }
};

TEST_F(StartupTest, NoAttemptBeginsBeforeTheAgentServersAddressIsGivenAndTheCoreTakesIt) {
  SidecarAddress address;
  auto o = options();
  o.sidecar_url = address.option();
  auto service = RemoteService::starting(path(), remote_test::sidecar(), o);
  const int keychain_calls = keychain->calls();
  running = app.launch(service->keep_starting(app, reports.sink()));
  // The page switching on meanwhile waits as well.
  auto switched = app.launch(service->set_enabled(app, true));
  // Two requests mean that the background start and the switch have both reached the wait for the
  // address. Only then does an unchanged keychain count show that neither went ahead without it.
  ASSERT_TRUE(remote_test::eventually([&] { return address.asked->load() == 2; }));
  EXPECT_EQ(keychain->calls(), keychain_calls) << "an attempt began before the address was known";
  EXPECT_EQ(reports.count(), 0u);
  EXPECT_EQ(service->snapshot().error(), "Remote access is starting");

  // Setting the value once wakes both waiters, and the start-up and the switch both succeed from
  // it.
  address.watched.first.set("ws://127.0.0.1:4711");
  EXPECT_FALSE(reports.wait(1)) << reports.wait(1)->message;
  ASSERT_EQ(switched.wait_for(20s), std::future_status::ready);
  const auto on = switched.get();
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(on->enabled);
  EXPECT_EQ(service->core()->config().sidecar_url, "ws://127.0.0.1:4711");
  // The rest of the configuration is the service's own.
  EXPECT_EQ(service->core()->config().sidecar_token, remote_test::sidecar().sidecar_token);
  EXPECT_EQ(service->core()->config().device_name, remote_test::sidecar().device_name);
  // Its start-up ends before the service goes.
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
}

}  // namespace
