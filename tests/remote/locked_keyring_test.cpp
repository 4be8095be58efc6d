/*
 * Checks how the secret store and the service behave while the login keyring is locked. The store
 * must answer each call with the Locked error kind, because "no item" would suggest that a new
 * identity may be made. The service test first creates a state file, locks the keyring, and then
 * drives keep_starting with a manual clock, one look per unlock_poll. Once the keyring is
 * unlocked, the next look must bring back the same desktop id with the file unchanged.
 */
#include <gtest/gtest.h>

#include <future>

#include "support/keyring_control.hpp"
#include "support/service_fixture.hpp"
#include "tenvora_remote/secrets/platform_secret_store.hpp"

// Against the Secret Service of a private gnome-keyring whose unlock prompts are all dismissed
// (no prompter answers on this bus): the login collection is locked as a user's is after a
// restart with the prompt sent away.
namespace {

using namespace tenvora_remote;
using namespace std::chrono_literals;

// The login collection is put back unlocked however a test ends.
struct Locked {
  // The helper returns an error text that is empty on success. EXPECT is used because the ASSERT
  // macros return from the function and cannot be used in a constructor.
  Locked() { EXPECT_EQ(remote_test::lock_login_keyring(), ""); }
  ~Locked() { unlock(); }
  void unlock() {
    // After an explicit unlock() the destructor calls this again, and the flag turns that second
    // call into nothing.
    if (!locked_) return;
    EXPECT_EQ(remote_test::unlock_login_keyring(), "");
    locked_ = false;
  }

 private:
  bool locked_ = true;
};

template <typename T>
void expect_locked(const tenvora::Result<T>& result, const char* what) {
  // The ASSERT leaves this helper only, not the calling test. It also keeps error() from being
  // read off a successful result.
  ASSERT_FALSE(result) << what << " answered as if the keychain were open";
  EXPECT_EQ(result.error(), "protected Remote storage is locked") << what;
  EXPECT_EQ(result.error_kind(), tenvora::ErrorKind::Locked) << what;
}

TEST(LockedKeyring, EveryCallSaysLockedNeverNoItem) {
  PlatformSecretStore store;
  const std::string route = remote_test::route_of(31);
  ASSERT_TRUE(store.save_identity(remote_test::fixed_identity()));
  ASSERT_TRUE(store.save_capability(route, {SecretText("kept")}));
  ASSERT_EQ(store.storage_locked().value(), false);
  {
    Locked locked;
    EXPECT_EQ(store.storage_locked().value(), true);
    expect_locked(store.load_identity(), "load_identity");
    expect_locked(store.load_capability(route), "load_capability");
    // The refused save must have no effect: after the unlock the capability still reads "kept".
    expect_locked(store.save_capability(route, {SecretText("other")}), "save_capability");
    expect_locked(store.delete_capability(route), "delete_capability");
    locked.unlock();
    EXPECT_EQ(store.storage_locked().value(), false);
  }
  auto identity = store.load_identity();
  ASSERT_TRUE(identity && identity->has_value()) << identity.error();
  EXPECT_EQ((**identity).identity_seed, remote_test::fixed_identity().identity_seed);
  EXPECT_EQ(store.load_capability(route).value()->token.str(), "kept");
  ASSERT_TRUE(store.delete_capability(route));
}

class LockedKeyringService : public ::testing::Test {
 protected:
  RemoteServiceOptions options() {
    RemoteServiceOptions o;
    o.relay_origin = "https://relay.tenvora.example";
    o.secrets = std::make_shared<PlatformSecretStore>();
    o.spawn_worker = workers.factory();
    o.clock = clock;
    app.link(o);
    return o;
  }
  std::filesystem::path path() const { return dir / "remote.json"; }
  // Waits for a deadline exactly one poll ahead before moving the clock. Advancing earlier would
  // let the service count its poll from the later time and miss this look.
  void next_look() {
    const auto poll = options().unlock_poll;
    ASSERT_TRUE(clock->wait_for_deadline(clock->now() + poll));
    clock->advance(poll);
  }

  remote_test::TempDir dir;
  std::shared_ptr<fw::ManualClock> clock = std::make_shared<fw::ManualClock>();
  remote_test::WorkerLog workers;
  remote_test::TestApp app;
};

TEST_F(LockedKeyringService, TheIdentityIsKeptAndRemoteAccessComesBackAfterUnlock) {
  auto first = RemoteService::create(path(), remote_test::sidecar(), options());
  ASSERT_TRUE(first) << first.error();
  const std::string desktop_id = (*first)->snapshot()->desktop_id;
  first->reset();
  const std::string file = remote_test::read_text(path());

  Locked locked;
  // Started as before this change, on the spot: refused as locked, nothing made or written.
  expect_locked(RemoteService::create(path(), remote_test::sidecar(), options()), "create");
  EXPECT_EQ(remote_test::read_text(path()), file);

  auto service = RemoteService::starting(path(), remote_test::sidecar(), options());
  std::promise<std::string> first_report;
  auto reported = first_report.get_future();
  // The callback can run once per attempt, but a promise takes one value and throws on a second,
  // so the flag lets just the first report through.
  auto told = std::make_shared<std::atomic<bool>>(false);
  auto running = app.launch(service->keep_starting(
      app,
      [&first_report, told](const tenvora::Result<void>& attempt, const tenvora::Result<void>&) {
        if (!told->exchange(true)) first_report.set_value(attempt ? "" : attempt.error());
      }));
  ASSERT_EQ(reported.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(reported.get(), "protected Remote storage is locked");
  expect_locked(service->snapshot(), "remote_get_state");
  expect_locked(app.run(service->set_enabled(app, true)), "remote_set_enabled");
  next_look();
  // A new deadline shows that the failed look is over and the next one is scheduled, so the
  // snapshot below is taken after it.
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + options().unlock_poll));
  expect_locked(service->snapshot(), "remote_get_state after a look");
  EXPECT_EQ(remote_test::read_text(path()), file);

  locked.unlock();
  next_look();
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  auto snapshot = service->snapshot();
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(snapshot->desktop_id, desktop_id);
  EXPECT_EQ(remote_test::read_text(path()), file);
}

}  // namespace
