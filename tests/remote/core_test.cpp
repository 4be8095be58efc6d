#include <gtest/gtest.h>

#include "support/service_fixture.hpp"
#include "tenvora_remote/clock.hpp"
#include "tenvora_remote/state/state_codec.hpp"

namespace {

using namespace tenvora_remote;
using remote_test::TempDir;

// A store whose saves can be made to fail, counting them.
class SwitchableStore : public RemoteStateStore {
 public:
  explicit SwitchableStore(std::filesystem::path path) : file_(std::move(path)) {}
  tenvora::Result<std::optional<PersistedRemoteState>> load() override { return file_.load(); }
  tenvora::Result<void> save(const PersistedRemoteState& state) override {
    ++saves;
    if (fail) return tenvora::fail("could not write Remote state: disk full");
    return file_.save(state);
  }
  bool fail = false;
  int saves = 0;

 private:
  FileRemoteStateStore file_;
};

class CoreTest : public ::testing::Test {
 protected:
  CoreTest() {
    PersistedRemoteState state = PersistedRemoteState::fresh(remote_test::fixed_identity());
    for (std::uint8_t byte : {7, 8, 9}) {
      state.devices.push_back(remote_test::paired_device(remote_test::fixed_identity(),
                                                         remote_test::route_of(byte), byte));
      PersistedRemoteTask task;
      task.route_id = remote_test::route_of(byte);
      task.task_id = "task-" + std::to_string(byte);
      task.remote_session_id = "s";
      task.local_session_id = "l";
      state.tasks.push_back(task);
      (void)secrets->save_capability(remote_test::route_of(byte), {SecretText("t")});
    }
    EXPECT_TRUE(store->save(state));
    store->saves = 0;
    core = std::make_shared<RemoteCore>(
        store, secrets, remote_test::fixed_identity(), RuntimeState{state, std::nullopt, {}, {}},
        remote_test::sidecar(), nullptr, "https://relay.tenvora.example");
  }

  std::string file() { return remote_test::read_text(dir / "remote.json"); }
  PersistedRemoteState persisted() { return core->lock_state().value()->persisted; }

  void break_lock() {
    try {
      auto state = core->lock_state();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }

  TempDir dir;
  std::shared_ptr<SwitchableStore> store = std::make_shared<SwitchableStore>(dir / "remote.json");
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<RemoteCore> core;
  remote_test::TestApp app;
  const std::string a = remote_test::route_of(7), b = remote_test::route_of(8),
                    c = remote_test::route_of(9);
};

using DeviceChange =
    std::function<tenvora::Result<int>(PersistedDevice&, std::vector<PersistedRemoteTask>&)>;

TEST_F(CoreTest, UpdateDeviceKeepsOrderAndCommitsAfterTheSave) {
  auto value = core->update_device<int>(b, DeviceChange([](PersistedDevice& d, auto& tasks) {
                                          d.name = "Changed";
                                          tasks.pop_back();
                                          return tenvora::Result<int>(42);
                                        }));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 42);
  const auto state = persisted();
  EXPECT_EQ(state.devices[1].route_id, b);
  EXPECT_EQ(state.devices[1].name, "Changed");
  EXPECT_EQ(state.tasks.size(), 2u);
  EXPECT_EQ(file(), encode_state(state));
  EXPECT_TRUE(app.emitted().empty());
}

TEST_F(CoreTest, UpdateDeviceThatFailsChangesNothing) {
  const std::string before_file = file();
  const auto before = persisted();
  auto refused = core->update_device<int>(a, DeviceChange([](PersistedDevice& d, auto&) {
                                            d.name = "lost";
                                            return tenvora::Result<int>(tenvora::fail("nope"));
                                          }));
  EXPECT_EQ(refused.error(), "nope");
  EXPECT_EQ(store->saves, 0);

  store->fail = true;
  auto unsaved = core->update_device<int>(a, DeviceChange([](PersistedDevice& d, auto&) {
                                            d.name = "lost";
                                            return tenvora::Result<int>(1);
                                          }));
  EXPECT_EQ(unsaved.error(), "could not write Remote state: disk full");
  EXPECT_EQ(persisted(), before);
  EXPECT_EQ(core->device(a)->name, "Mobile device");
  EXPECT_EQ(file(), before_file);
  EXPECT_EQ(core->update_device<int>(remote_test::route_of(1), DeviceChange{}).error(),
            "Remote device is unavailable");
}

TEST_F(CoreTest, SetConnectedStampsAndSavesEvenWhenTheSaveFails) {
  const auto before = now_millis();
  core->set_connected(a, true, app);
  const auto stamp = core->device(a)->last_seen_at_ms;
  ASSERT_TRUE(stamp);
  EXPECT_GE(*stamp, before);
  EXPECT_EQ(app.emitted().size(), 1u);
  EXPECT_EQ(app.emitted()[0].first, "tenvora-remote-state-changed");

  store->fail = true;
  core->set_connected(a, true, app);
  EXPECT_TRUE(core->device(a)->last_seen_at_ms);
  EXPECT_EQ(app.emitted().size(), 2u);
  EXPECT_TRUE(core->is_connected(a));
}

TEST_F(CoreTest, ExpireRouteHistoryForgetsTheRouteInOneSave) {
  core->set_connected(b, true, app);
  core->set_busy(b, true, app);
  const auto events = app.emitted().size();
  core->expire_route_history(b, app);
  const auto state = persisted();
  ASSERT_EQ(state.devices.size(), 2u);
  EXPECT_EQ(state.devices[0].route_id, a);
  EXPECT_EQ(state.devices[1].route_id, c);
  EXPECT_EQ(state.tasks.size(), 2u);
  EXPECT_FALSE(secrets->raw("capability-v1-" + b));
  EXPECT_FALSE(core->is_connected(b));
  EXPECT_EQ(app.emitted().size(), events + 1);
  EXPECT_EQ(file(), encode_state(state));

  // A route without a device still saves, deletes its capability and emits.
  core->expire_route_history(remote_test::route_of(1), app);
  EXPECT_EQ(app.emitted().size(), events + 2);

  store->fail = true;
  core->expire_route_history(a, app);
  EXPECT_EQ(persisted().devices.size(), 2u);
  EXPECT_TRUE(secrets->raw("capability-v1-" + a));
  EXPECT_EQ(app.emitted().size(), events + 2);
}

TEST_F(CoreTest, ABrokenLockFailsOrDoesNothing) {
  break_lock();
  EXPECT_EQ(core->device(a).error(), "Remote state lock is unavailable");
  EXPECT_EQ(core->update_device<int>(a, DeviceChange{}).error(),
            "Remote state lock is unavailable");
  EXPECT_FALSE(core->is_connected(a));
  core->set_connected(a, true, app);
  core->set_busy(a, true, app);
  core->expire_route_history(a, app);
  EXPECT_TRUE(app.emitted().empty());
  EXPECT_EQ(store->saves, 0);
  EXPECT_TRUE(secrets->raw("capability-v1-" + a));
}

TEST_F(CoreTest, ServiceOverABrokenStateLock) {
  TempDir other;
  auto service = RemoteService::create(other / "remote.json", remote_test::sidecar(), [&] {
    RemoteServiceOptions o;
    o.secrets = secrets;
    return o;
  }());
  ASSERT_TRUE(service);
  try {
    auto state = (*service)->core()->lock_state();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  const std::string text = "Remote state lock is unavailable";
  EXPECT_EQ((*service)->snapshot().error(), text);
  EXPECT_EQ((*service)->set_enabled(app, true).error(), text);
  EXPECT_EQ((*service)->reconcile_transport(app).error(), text);
  EXPECT_EQ((*service)->copy_pairing_code(app).error(), text);
  EXPECT_EQ(app.run((*service)->start_pairing(app)).error(), text);
  EXPECT_EQ(app.run((*service)->refresh_pairing(app)).error(), text);
  EXPECT_EQ(app.run((*service)->cancel_pairing(app)).error(), text);
  EXPECT_EQ(app.run((*service)->revoke_device(app, remote_test::route_of(1))).error(), text);
}

TEST(Clock, MillisecondsSinceTheEpoch) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(millis_since_epoch(epoch - seconds(1)), 0u);
  EXPECT_EQ(millis_since_epoch(epoch), 0u);
  EXPECT_EQ(millis_since_epoch(epoch + milliseconds(1500)), 1500u);
}

}  // namespace
