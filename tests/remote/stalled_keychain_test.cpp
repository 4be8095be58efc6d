#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <future>

#include "seam/fake_seam.hpp"
#include "support/held_keychain.hpp"
#include "support/service_fixture.hpp"
#include "tenvora_remote/state/state_codec.hpp"

namespace {

using namespace tenvora_remote;
using namespace std::chrono_literals;

// The relay has already forgotten every route: a revocation that reaches it goes through.
std::shared_ptr<seam_test::FakeSeam> gone_relay() {
  return std::make_shared<seam_test::FakeSeam>(
      [](const seam_test::SeenRequest&) { return seam_test::reply(404, ""); });
}

template <typename T>
bool answered(std::future<T>& future) {
  // Only a hang detector: the operations answer at once when nothing waits for the keychain.
  return future.wait_for(20s) == std::future_status::ready;
}

// A keychain that prompts while nobody is at the desk: every call waits. Saving remote.json,
// counting phone frames, the heartbeat's stamp and the switch must not wait with it.
class StalledKeychainTest : public ::testing::Test {
 protected:
  StalledKeychainTest() {
    RemoteServiceOptions o;
    o.relay_origin = "https://relay.tenvora.example";
    o.secrets = keychain;
    o.spawn_worker = workers.factory();
    o.clock = clock;
    o.http = gone_relay();
    app.link(o);
    o.blocking = pool.get_executor();
    o.keychain = keychain_threads.get_executor();
    auto created = RemoteService::create(dir / "remote.json", remote_test::sidecar(), o);
    EXPECT_TRUE(created) << created.error();
    service = *created;
    core = service->core();
    auto state = core->lock_state();
    for (std::uint8_t byte = 1; byte <= 5; ++byte) {
      routes.push_back(remote_test::route_of(byte));
      state.value()->persisted.devices.push_back(
          remote_test::paired_device(core->identity(), routes.back(), byte));
      // 32 zero bytes, so the revocation's request can be signed.
      EXPECT_TRUE(keychain->save_capability(routes.back(), {SecretText(std::string(43, 'A'))}));
    }
    EXPECT_TRUE(core->state_store()->save(state.value()->persisted));
  }

  PersistedRemoteState file() {
    return decode_state(remote_test::read_text(dir / "remote.json")).value().value();
  }

  // As many threads as the application's blocking pool has.
  boost::asio::thread_pool pool{4};
  // Four, so that four keychain calls wait at once.
  boost::asio::thread_pool keychain_threads{4};
  remote_test::TempDir dir;
  std::shared_ptr<fw::ManualClock> clock = std::make_shared<fw::ManualClock>();
  std::shared_ptr<remote_test::HeldKeychain> keychain =
      std::make_shared<remote_test::HeldKeychain>();
  remote_test::WorkerLog workers;
  remote_test::TestApp app;
  std::shared_ptr<RemoteService> service;
  std::shared_ptr<RemoteCore> core;
  std::vector<std::string> routes;
  remote_test::ReleasedAtEnd released{keychain};
};

TEST_F(StalledKeychainTest, SavesAndTheSwitchAnswerWhileFourKeychainCallsWait) {
  keychain->hold();
  // Three revocations wait on their capability reads, and the expiry of a route's history on
  // the deletion of its capability.
  std::vector<std::future<SnapshotResult>> revoking;
  for (int i = 0; i < 3; ++i)
    revoking.push_back(app.launch(service->revoke_device(app, routes[i])));
  auto expiring = app.launch(core->expire_route_history(routes[3]));
  ASSERT_TRUE(keychain->wait_for_waiting(4));

  // A phone frame is counted, the heartbeat's last-seen stamp saved, the switch turned off.
  DeviceChange<void> count_frame = [](PersistedDevice& device, std::vector<PersistedRemoteTask>&) {
    device.last_incoming_sequence += 1;
    return tenvora::Result<void>();
  };
  auto counting = app.launch(core->update_device(routes[4], count_frame));
  ASSERT_TRUE(answered(counting)) << "a save waited for the keychain";
  EXPECT_TRUE(counting.get());
  auto connecting = app.launch(core->set_connected(routes[4], true));
  ASSERT_TRUE(answered(connecting));
  EXPECT_TRUE(connecting.get());
  auto switching = app.launch(service->set_enabled(app, false));
  ASSERT_TRUE(answered(switching)) << "remote_set_enabled waited for the keychain";
  ASSERT_TRUE(switching.get());
  EXPECT_FALSE(file().enabled);
  EXPECT_EQ(file().devices.back().last_incoming_sequence, 1u);
  EXPECT_EQ(file().devices.size(), 4u);  // the expired route is gone before its deletion

  // Each keychain call has its limit: past it the callers answer, the calls still waiting.
  ASSERT_TRUE(clock->wait_for_sleepers(4));
  clock->advance(kKeychainLimit);
  for (auto& revocation : revoking) {
    ASSERT_TRUE(answered(revocation));
    const SnapshotResult result = revocation.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "protected Remote storage did not answer");
    EXPECT_EQ(result.error_kind(), tenvora::ErrorKind::TimedOut);
  }
  ASSERT_TRUE(answered(expiring));
  EXPECT_TRUE(expiring.get());
  EXPECT_TRUE(keychain->wait_for_waiting(4, 0s)) << "the calls themselves were left to finish";
  EXPECT_EQ(service->snapshot()->devices.size(), 4u);
}

// The relay has revoked the route when the capability is deleted: a deletion the keychain does
// not answer holds no other change, and past its limit leaves the route forgotten.
TEST_F(StalledKeychainTest, ARevocationWhoseDeletionWaitsHoldsNoOtherChange) {
  keychain->hold(true);
  auto revoking = app.launch(service->revoke_device(app, routes[0]));
  ASSERT_TRUE(keychain->wait_for_waiting(1));
  DeviceChange<void> count_frame = [](PersistedDevice& device, std::vector<PersistedRemoteTask>&) {
    device.last_incoming_sequence += 1;
    return tenvora::Result<void>();
  };
  auto counting = app.launch(core->update_device(routes[1], count_frame));
  ASSERT_TRUE(answered(counting)) << "a save waited for the revocation's deletion";
  EXPECT_TRUE(counting.get());

  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(kKeychainLimit);
  ASSERT_TRUE(answered(revoking));
  const SnapshotResult revoked = revoking.get();
  ASSERT_TRUE(revoked) << revoked.error();
  EXPECT_EQ(revoked->devices.size(), 4u);
  EXPECT_EQ(file().devices.size(), 4u);
  EXPECT_EQ(file().devices.front().route_id, routes[1]);
  EXPECT_EQ(file().devices.front().last_incoming_sequence, 1u);
}

TEST(KeychainCall, AnAnswerInTimePassesAndOnePastTheLimitIsDropped) {
  remote_test::TestApp app;
  boost::asio::thread_pool threads{1};
  fw::ManualClock clock;
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  auto in_time = app.run(
      keychain_call(threads.get_executor(), clock, 10ms, [] { return tenvora::Result<int>(7); }));
  ASSERT_TRUE(in_time);
  EXPECT_EQ(*in_time, 7);

  auto late = app.launch(keychain_call(threads.get_executor(), clock, 10ms, [gate] {
    gate.wait();
    return tenvora::Result<int>(8);
  }));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(10ms);
  ASSERT_TRUE(answered(late));
  const tenvora::Result<int> result = late.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "protected Remote storage did not answer");
  go.set_value();  // the call ends on its own thread; nobody waits for its answer
}

}  // namespace
