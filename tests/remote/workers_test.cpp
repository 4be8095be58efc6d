#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <condition_variable>
#include <mutex>

#include "seam/fake_seam.hpp"
#include "support/service_fixture.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/identifiers.hpp"

namespace {

using namespace tenvora_remote;
using remote_test::eventually;
using remote_test::TempDir;

// A relay that confirms every pairing at once, as the real one does for a claimed pairing.
class ConfirmingRelay : public fw::net::HttpSeam {
 public:
  explicit ConfirmingRelay(const IdentityMaterial& identity, std::string mobile_key_id)
      : desktop_key_(b64_encode(identity.identity_public())),
        desktop_key_id_(device_id(identity.identity_public())),
        mobile_key_id_(std::move(mobile_key_id)) {}

  boost::asio::awaitable<std::unique_ptr<fw::net::SeamResponse>> send(
      fw::net::HttpRequest) override {
    // Answers on a later turn of the runtime, as a network reply would.
    const auto executor = co_await boost::asio::this_coro::executor;
    co_await boost::asio::post(executor, boost::asio::use_awaitable);
    boost::json::object capability;
    capability["token"] = remote_test::route_of(99);
    capability["role"] = "desktop";
    capability["public_key"] = desktop_key_;
    capability["key_id"] = desktop_key_id_;
    boost::json::object reply;
    reply["status"] = "paired";
    reply["mobile_key_id"] = mobile_key_id_;
    reply["capability"] = std::move(capability);
    co_return seam_test::reply(200, boost::json::serialize(reply));
  }

 private:
  std::string desktop_key_, desktop_key_id_, mobile_key_id_;
};

class WorkerTableTest : public ::testing::Test {
 protected:
  std::shared_ptr<RemoteService> create(const TempDir& dir) {
    RemoteServiceOptions o;
    o.after_transport_view = [this] { gate.pass(); };
    o.relay_origin = "https://relay.tenvora.example";
    o.secrets = std::make_shared<MemorySecretStore>();
    o.spawn_worker = workers.factory();
    app.link(o);
    // The relay must know the desktop's identity, so it is stored before create() loads it.
    IdentityMaterial made = IdentityMaterial::generate();
    EXPECT_TRUE(o.secrets->save_identity(made));
    o.http = std::make_shared<ConfirmingRelay>(made, remote_test::phone_key(7).key_id);
    auto service = RemoteService::create(dir / "remote.json", remote_test::sidecar(), o);
    EXPECT_TRUE(service) << service.error();
    return service ? *service : nullptr;
  }

  // A pairing whose phone has claimed it, waiting for the user's confirmation.
  static void open_claimed_pairing(RemoteService& service, std::uint8_t route_byte) {
    auto state = service.core()->lock_state();
    PairingSession session;
    session.route_id = remote_test::route_of(route_byte);
    session.pairing_id = "AAAAAAAAAAAAAAAAAAAAAA";
    session.desktop_confirm_token = SecretText(remote_test::route_of(98));
    session.qr_svg = SecretText("<svg/>");
    session.payload = SecretText("{}");
    session.expires_at_ms = service.core()->now_millis() + 60000;
    const auto phone = remote_test::phone_key(7);
    session.challenge = PairingChallenge{phone.public_key, phone.key_id};
    state.value()->pairing = std::move(session);
  }

  std::string add_device(RemoteService& service, std::uint8_t byte) {
    const std::string route = remote_test::route_of(byte);
    auto state = service.core()->lock_state();
    state.value()->persisted.devices.push_back(
        remote_test::paired_device(service.core()->identity(), route, byte));
    return route;
  }

  // Holds back the next reconciliation that comes by, once armed, until released.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false, holding = false;
    void pass() {
      std::unique_lock lock(mutex);
      if (!armed) return;
      armed = false;
      holding = true;
      changed.notify_all();
      changed.wait(lock, [&] { return !holding; });
    }
    void arm() {
      std::lock_guard lock(mutex);
      armed = true;
    }
    bool wait_until_holding() {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(20), [&] { return holding; });
    }
    void release() {
      std::lock_guard lock(mutex);
      holding = false;
      changed.notify_all();
    }
  };

  // Both outlive the app's threads, on which a stopped worker may still be finishing.
  remote_test::WorkerLog workers;
  Gate gate;
  remote_test::TestApp app;
};

// Switching remote access off while a pairing is being confirmed, over and over: whichever
// wins, no worker is left running with remote access off. In every other round the
// confirmation's reconciliation, having read the state with the new phone and remote access
// on, is held back until the switch has been saved and followed; it must not start the
// phone's worker after that.
TEST_F(WorkerTableTest, ADisableRacingAConfirmationNeverLeavesAWorkerRunning) {
  constexpr int kRounds = 120;
  int confirmed_rounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    auto service = create(dir);
    ASSERT_TRUE(service);
    open_claimed_pairing(*service, static_cast<std::uint8_t>(1 + round % 200));
    const bool hold_confirmation = round % 2 == 0;
    if (hold_confirmation) gate.arm();

    auto confirming = app.launch(service->confirm_pairing(app));
    if (hold_confirmation) {
      ASSERT_TRUE(gate.wait_until_holding());
    }
    auto disabling = app.launch(service->set_enabled(app, false));
    auto disabled = disabling.get();
    ASSERT_TRUE(disabled) << disabled.error();
    if (hold_confirmation) gate.release();
    auto confirmed = confirming.get();
    if (confirmed) ++confirmed_rounds;

    EXPECT_FALSE(service->snapshot()->enabled);
    EXPECT_EQ(service->worker_count(), 0u) << "round " << round;
    ASSERT_TRUE(eventually([&] { return workers.live_workers() == 0; })) << "round " << round;
  }
  EXPECT_GE(confirmed_rounds, kRounds / 2);  // the held rounds confirm before the switch
  EXPECT_EQ(workers.overlapping(), 0);
}

// A route's next worker begins only once the one before it has finished its cleanup.
TEST_F(WorkerTableTest, TwoWorkersOfOneRouteNeverRunAtOnce) {
  auto clock = std::make_shared<fw::ManualClock>();
  workers.cleanup_clock = clock;
  TempDir dir;
  auto service = create(dir);
  const std::string route = add_device(*service, 7);
  ASSERT_TRUE(service->reconcile_transport(app));
  for (int toggle = 0; toggle < 3; ++toggle) {
    ASSERT_TRUE(app.run(service->set_enabled(app, false)));
    ASSERT_TRUE(app.run(service->set_enabled(app, true)));
  }
  EXPECT_EQ(workers.starts(route), 4);
  EXPECT_EQ(service->worker_count(), 1u);
  // Each stopped worker ends only when its cleanup time has passed, one after the other.
  for (int ended = 0; ended < 3; ++ended) {
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_EQ(clock->sleepers(), 1u);  // the next one has not begun, so cannot be cleaning up
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(eventually([&] { return workers.live_workers() == 3 - ended; }));
  }
  EXPECT_EQ(workers.overlapping(), 0);
  service.reset();  // stops the last one
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(std::chrono::seconds(1));
  EXPECT_TRUE(eventually([&] { return workers.live_workers() == 0; }));
}

}  // namespace
