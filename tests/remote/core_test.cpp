#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <set>

#include "support/service_fixture.hpp"
#include "support/switchable_store.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/clock.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/state/frame_log.hpp"
#include "tenvora_remote/state/state_codec.hpp"
#include "tenvora_remote/state/validation.hpp"

namespace {

using namespace tenvora_remote;
using remote_test::SwitchableStore;
using remote_test::TempDir;

// Directory syncs that fail on demand, after the rename has replaced the file; new files refused
// on demand, before anything is replaced.
struct SwitchableDirectorySync : FileSteps {
  std::atomic<bool> fail{false};
  std::atomic<bool> refuse_new_files{false};
  // The next directory sync after a rename fails, and from then on no new file is made.
  std::atomic<bool> break_after_rename{false};
  tenvora::Result<int> create_exclusive(const std::string& path) override {
    if (refuse_new_files) return tenvora::fail("no space left on device");
    return FileSteps::create_exclusive(path);
  }
  tenvora::Result<void> rename(const std::string& from, const std::string& to) override {
    renamed = true;
    return FileSteps::rename(from, to);
  }
  tenvora::Result<void> sync_directory(const std::string& dir) override {
    const bool after_rename = renamed.exchange(false);
    if (after_rename && break_after_rename.exchange(false)) {
      refuse_new_files = true;
      return tenvora::fail("no dir sync");
    }
    if (fail && after_rename) return tenvora::fail("no dir sync");
    return FileSteps::sync_directory(dir);
  }
  std::atomic<bool> renamed{false};
};

using IntChange = DeviceChange<int>;

class CoreTest : public ::testing::Test {
 protected:
  CoreTest() {
    PersistedRemoteState state = remote_test::paired_state({7, 8, 9});
    for (const auto& device : state.devices)
      (void)secrets->save_capability(device.route_id, {SecretText("t")});
    EXPECT_TRUE(store->save(state));
    store->saves = 0;
    core = std::make_shared<RemoteCore>(
        store, secrets, remote_test::fixed_identity(), RuntimeState{state, std::nullopt, {}, {}},
        remote_test::sidecar(), nullptr, "https://relay.tenvora.example",
        RemoteCoreLinks{app_events(app), clock, app.runtime().blocking_executor()});
  }

  template <typename T>
  tenvora::Result<T> update(const std::string& route, IntChange change) {
    return app.run(core->update_device<int>(route, std::move(change)));
  }
  bool connect(const std::string& route, bool connected) {
    return app.run(core->set_connected(route, connected));
  }
  bool expire(const std::string& route) { return app.run(core->expire_route_history(route)); }

  std::string file() { return remote_test::read_text(dir / "remote.json"); }
  PersistedRemoteState persisted() { return core->lock_state().value()->persisted; }

  void break_lock() {
    try {
      auto state = core->lock_state();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }

  remote_test::TestApp app;
  std::shared_ptr<fw::ManualClock> clock = std::make_shared<fw::ManualClock>();
  TempDir dir;
  std::shared_ptr<SwitchableDirectorySync> dir_sync = std::make_shared<SwitchableDirectorySync>();
  std::shared_ptr<SwitchableStore> store =
      std::make_shared<SwitchableStore>(dir / "remote.json", dir_sync);
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<RemoteCore> core;
  const std::string a = remote_test::route_of(7), b = remote_test::route_of(8),
                    c = remote_test::route_of(9);
};

TEST_F(CoreTest, UpdateDeviceKeepsOrderAndCommitsAfterTheSave) {
  auto value = update<int>(b, IntChange([](PersistedDevice& d, auto& tasks) {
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
  auto refused = update<int>(a, IntChange([](PersistedDevice& d, auto&) {
                               d.name = "lost";
                               return tenvora::Result<int>(tenvora::fail("nope"));
                             }));
  EXPECT_EQ(refused.error(), "nope");
  EXPECT_EQ(store->saves, 0);

  store->fail = true;
  auto unsaved = update<int>(a, IntChange([](PersistedDevice& d, auto&) {
                               d.name = "lost";
                               return tenvora::Result<int>(1);
                             }));
  EXPECT_EQ(unsaved.error(), "could not write Remote state: disk full");
  EXPECT_EQ(persisted(), before);
  EXPECT_EQ(core->device(a)->name, "Mobile device");
  EXPECT_EQ(file(), before_file);
  EXPECT_EQ(update<int>(remote_test::route_of(1), IntChange{}).error(),
            "Remote device is unavailable");
}

// A rename whose directory was not synced can be undone by a power cut, so nothing sealed from
// the refused state may leave: memory keeps its sequence and the file follows memory again.
TEST_F(CoreTest, AnUncommittedSaveKeepsMemoryAndPutsTheFileBack) {
  const auto before = persisted();
  const IntChange queue = [](PersistedDevice& d, auto&) {
    const std::uint64_t sequence = d.next_outgoing_sequence++;
    d.pending.push_back({sequence, "frame-" + std::to_string(sequence)});
    return tenvora::Result<int>(static_cast<int>(sequence));
  };
  dir_sync->fail = true;
  auto refused = update<int>(a, queue);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "could not commit Remote state: no dir sync");
  EXPECT_EQ(persisted(), before);
  EXPECT_EQ(core->device(a)->next_outgoing_sequence, 1u);
  EXPECT_TRUE(core->device(a)->pending.empty());
  EXPECT_EQ(file(), encode_state(before));
  EXPECT_EQ(store->saves, 2);  // the refused state, then memory's again

  dir_sync->fail = false;
  auto queued = update<int>(a, queue);
  ASSERT_TRUE(queued) << queued.error();
  EXPECT_EQ(*queued, 1);
  EXPECT_EQ(core->device(a)->next_outgoing_sequence, 2u);
  EXPECT_EQ(core->device(a)->pending, (std::vector<PersistedPendingFrame>{{1, "frame-1"}}));
  EXPECT_EQ(file(), encode_state(persisted(), FramePlacement::Apart));
  auto on_disk = FileRemoteStateStore(dir / "remote.json").load();
  ASSERT_TRUE(on_disk && on_disk->has_value());
  EXPECT_EQ(**on_disk, persisted());
  // The put-back's own directory sync failed too: memory's state goes again before the frame.
  EXPECT_EQ(store->saves, 4);
}

// The disk as one queueing save meets it.
enum class Disk {
  Healthy,
  NoNewFiles,   // fails before remote.json is replaced
  CommitsLost,  // every directory sync after a rename fails, the put-back's too
  // remote.json is replaced and its directory sync fails; the put-back then finds no room
  LosesACommitThenNewFiles,
};

struct Attempt {
  Disk disk;
  int frames;  // queued by the save, each under the next sequence
};

struct FailingSaveCase {
  const char* name;
  std::vector<Attempt> attempts;
};

// A ciphertext frame text as a save seals it: its sequence, and a fill that names the attempt.
std::string sealed_frame(std::uint64_t sequence, char fill) {
  protocol::CiphertextFrame body{"AAAAAAAAAAAAAAAAAAAAAA", sequence, 0, 1, "AAAAAAAAAAAAAAAA",
                                 std::string(64, fill)};
  return *protocol::RelayFrame::encode({protocol::RelayFrame::Ciphertext{body}});
}

class FailingSaves : public CoreTest, public ::testing::WithParamInterface<FailingSaveCase> {};

// Whatever the disk refuses, and however often the same frames are queued again meanwhile, a
// start after it finds the state of one save whole (start-up's own checks pass), its log holds at
// most two saves' frames, and the next process builds on it.
TEST_P(FailingSaves, AStartAfterThemFindsTheStateOfOneSaveAndALogThatDidNotGrow) {
  const auto log_path = dir / frame_log_name(a);
  int most_frames = 0;
  for (std::size_t i = 0; i < GetParam().attempts.size(); ++i) {
    const auto [disk, frames] = GetParam().attempts[i];
    SCOPED_TRACE("attempt " + std::to_string(i));
    most_frames = std::max(most_frames, frames);
    dir_sync->fail = disk == Disk::CommitsLost;
    dir_sync->refuse_new_files = disk == Disk::NoNewFiles;
    dir_sync->break_after_rename = disk == Disk::LosesACommitThenNewFiles;
    const char fill = static_cast<char>('A' + i);
    auto queued = update<int>(a, IntChange([frames, fill](PersistedDevice& d, auto&) {
                                for (int n = 0; n < frames; ++n) {
                                  const std::uint64_t s = d.next_outgoing_sequence++;
                                  d.pending.push_back({s, sealed_frame(s, fill)});
                                }
                                return tenvora::Result<int>(frames);
                              }));
    EXPECT_EQ(queued.ok(), disk == Disk::Healthy) << (queued ? "" : queued.error());
  }
  const std::uint64_t record = encode_frame_record({1, sealed_frame(1, 'A')}).size();
  EXPECT_LE(std::filesystem::file_size(log_path), 2 * most_frames * record);

  // The process dies here.
  auto loaded = FileRemoteStateStore(dir / "remote.json").load();
  ASSERT_TRUE(loaded && loaded->has_value()) << (loaded ? "no state" : loaded.error());
  PersistedRemoteState on_disk = std::move(**loaded);
  auto valid = validate_loaded_state(on_disk, remote_test::fixed_identity(), *secrets);
  ASSERT_TRUE(valid) << valid.error();
  if (GetParam().attempts.back().disk == Disk::Healthy) {
    EXPECT_EQ(on_disk, persisted());
  }
  // Every frame it counts is one save's, with the text that save sealed.
  std::set<char> saves_counted;
  for (const auto& frame : on_disk.devices.at(0).pending) {
    for (char fill = 'A'; fill < 'A' + static_cast<int>(GetParam().attempts.size()); ++fill)
      if (frame.raw == sealed_frame(frame.sequence, fill)) saves_counted.insert(fill);
  }
  EXPECT_LE(saves_counted.size(), 1u);
  EXPECT_EQ(saves_counted.empty(), on_disk.devices.at(0).pending.empty());

  // The next process queues after it.
  FileRemoteStateStore next_process(dir / "remote.json");
  ASSERT_TRUE(next_process.load());
  auto& device = on_disk.devices.at(0);
  const std::uint64_t s = device.next_outgoing_sequence++;
  device.pending.push_back({s, sealed_frame(s, 'z')});
  ASSERT_TRUE(next_process.save(on_disk));
  auto last = FileRemoteStateStore(dir / "remote.json").load();
  ASSERT_TRUE(last && last->has_value());
  EXPECT_EQ(**last, on_disk);
}

// The first attempts, then `count` more of one kind, then the last ones.
std::vector<Attempt> attempts(std::vector<Attempt> first, int count, Attempt repeated,
                              std::vector<Attempt> last = {}) {
  first.insert(first.end(), static_cast<std::size_t>(count), repeated);
  first.insert(first.end(), last.begin(), last.end());
  return first;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FailingSaves,
    ::testing::Values(
        FailingSaveCase{"ACommitLostItsPutBackRefusedThenQueueingAgain",
                        attempts({{Disk::LosesACommitThenNewFiles, 2}}, 1, {Disk::NoNewFiles, 1})},
        FailingSaveCase{"QueueingRetriedUntilTheDiskIsBack",
                        attempts({{Disk::LosesACommitThenNewFiles, 2}}, 4, {Disk::NoNewFiles, 1},
                                 {{Disk::Healthy, 1}})},
        FailingSaveCase{"CommitsKeepGettingLost", attempts({}, 5, {Disk::CommitsLost, 2})},
        FailingSaveCase{"NoRoomForNewFilesUntilTheDiskIsBack",
                        attempts({}, 4, {Disk::NoNewFiles, 2}, {{Disk::Healthy, 2}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreTest, SetConnectedStampsAtOnceAndTheNextSaveCarriesTheStamp) {
  const std::string before = file();
  ASSERT_TRUE(connect(a, true));
  EXPECT_EQ(core->device(a)->last_seen_at_ms, millis_since_epoch(clock->now()));
  EXPECT_EQ(store->saves, 0);
  EXPECT_EQ(file(), before);
  EXPECT_TRUE(core->has_unsaved());
  EXPECT_EQ(app.emitted().size(), 1u);
  EXPECT_EQ(app.emitted()[0].first, "tenvora-remote-state-changed");

  // A failed save keeps the stamp in memory; the next save of any kind carries it.
  store->fail = true;
  const IntChange nothing = [](auto&, auto&) { return tenvora::Result<int>(0); };
  ASSERT_FALSE(update<int>(c, nothing));
  EXPECT_EQ(core->device(a)->last_seen_at_ms, millis_since_epoch(clock->now()));
  store->fail = false;
  ASSERT_TRUE(update<int>(c, nothing));
  EXPECT_EQ(file(), encode_state(persisted()));
  EXPECT_NE(file(), before);
  EXPECT_FALSE(core->has_unsaved());

  // With nothing else to save, the flush of unsaved changes carries it.
  clock->advance(std::chrono::milliseconds(1500));
  ASSERT_TRUE(connect(a, true));
  EXPECT_EQ(core->device(a)->last_seen_at_ms, millis_since_epoch(clock->now()));
  EXPECT_EQ(app.emitted().size(), 2u);
  EXPECT_TRUE(core->is_connected(a));
  EXPECT_NE(file(), encode_state(persisted()));
  ASSERT_TRUE(app.run(core->save_unsaved()));
  EXPECT_EQ(file(), encode_state(persisted()));
  EXPECT_EQ(store->saves, 3);

  core->set_busy(a, true);
  ASSERT_TRUE(connect(a, false));  // clears busy too, saves nothing
  EXPECT_EQ(store->saves, 3);
  EXPECT_FALSE(core->is_connected(a));
  EXPECT_NE(app.emitted().back().second.find(R"("status":"offline")"), std::string::npos);
}

TEST_F(CoreTest, ExpireRouteHistoryForgetsTheRouteInOneSave) {
  ASSERT_TRUE(connect(b, true));
  core->set_busy(b, true);
  const auto events = app.emitted().size();
  EXPECT_TRUE(expire(b));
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
  EXPECT_TRUE(expire(remote_test::route_of(1)));
  EXPECT_EQ(app.emitted().size(), events + 2);

  store->fail = true;
  EXPECT_FALSE(expire(a));
  EXPECT_EQ(persisted().devices.size(), 2u);
  EXPECT_TRUE(secrets->raw("capability-v1-" + a));
  EXPECT_EQ(app.emitted().size(), events + 2);
}

// A revocation whose keychain deletion fails puts the route's records back where they were,
// around what changed meanwhile.
TEST_F(CoreTest, ATakenRouteGoesBackToItsPlaces) {
  const PersistedRemoteState before = persisted();
  PersistedRemoteState state = before;
  const RemovedRoute removed = take_route(state, b);
  PersistedRemoteState without_b = before;
  remove_route(without_b, b);
  EXPECT_EQ(state, without_b);
  ASSERT_EQ(removed.devices.size(), 1u);
  EXPECT_EQ(removed.devices[0].first, 1u);
  ASSERT_EQ(removed.tasks.size(), 1u);
  EXPECT_EQ(removed.tasks[0].first, 1u);

  PersistedRemoteState unchanged = state;
  restore_route(unchanged, removed);
  EXPECT_EQ(unchanged, before);

  // Paired meanwhile at the end, and a's records gone: b keeps its place as far as it can.
  PersistedRemoteState changed = state;
  changed.devices.push_back(
      remote_test::paired_device(remote_test::fixed_identity(), remote_test::route_of(10), 10));
  remove_route(changed, a);
  restore_route(changed, removed);
  std::vector<std::string> order;
  for (const auto& device : changed.devices) order.push_back(device.route_id);
  EXPECT_EQ(order, (std::vector<std::string>{c, b, remote_test::route_of(10)}));
  EXPECT_EQ(changed.tasks.size(), 2u);
  EXPECT_EQ(changed.tasks[1].route_id, b);
}

TEST_F(CoreTest, RouteKeysAreKeptPerRouteUntilTheKeysChangeOrTheRouteIsForgotten) {
  const PersistedDevice device_a = *core->device(a);
  const PersistedDevice device_b = *core->device(b);
  const auto keys_a = core->route_keys(device_a);
  EXPECT_EQ(core->route_keys(device_a), keys_a);
  EXPECT_NE(core->route_keys(device_b), keys_a);
  EXPECT_TRUE(keys_a->fits(core->identity(), device_a));

  PersistedDevice new_exchange = device_a;
  new_exchange.peer_exchange_public_key =
      tenvora_remote::b64_encode(remote_test::fixed_identity().exchange_public());
  const auto rebuilt = core->route_keys(new_exchange);
  EXPECT_NE(rebuilt, keys_a);
  EXPECT_TRUE(rebuilt->fits(core->identity(), new_exchange));
  EXPECT_EQ(core->route_keys(new_exchange), rebuilt);

  // A failed expiry keeps the route and its keys; a committed one drops them.
  const auto keys_b = core->route_keys(device_b);
  store->fail = true;
  EXPECT_FALSE(expire(b));
  EXPECT_EQ(core->route_keys(device_b), keys_b);
  store->fail = false;
  EXPECT_TRUE(expire(b));
  EXPECT_NE(core->route_keys(device_b), keys_b);
}

TEST_F(CoreTest, ABrokenLockFailsOrDoesNothing) {
  break_lock();
  EXPECT_EQ(core->device(a).error(), "Remote state lock is unavailable");
  EXPECT_EQ(update<int>(a, IntChange{}).error(), "Remote state lock is unavailable");
  EXPECT_FALSE(core->is_connected(a));
  EXPECT_FALSE(connect(a, true));
  EXPECT_FALSE(connect(a, false));
  core->set_busy(a, true);
  EXPECT_FALSE(expire(a));
  EXPECT_TRUE(app.emitted().empty());
  EXPECT_EQ(store->saves, 0);
  EXPECT_TRUE(secrets->raw("capability-v1-" + a));
}

// While a save is on disk no lock is held: readers answer at once and see the state from
// before; a second change waits for the first save and builds on it, never reorders it.
TEST_F(CoreTest, ChangesWaitForEachOtherButReadersNeverWaitForTheDisk) {
  store->hold();
  auto first = app.launch(core->update_device<int>(a, IntChange([](PersistedDevice& d, auto&) {
                                                     d.name = "First";
                                                     return tenvora::Result<int>(1);
                                                   })));
  ASSERT_TRUE(store->wait_for_saves(1));
  auto second = app.launch(core->update_device<int>(a, IntChange([](PersistedDevice& d, auto&) {
                                                      d.platform = "ios";
                                                      return tenvora::Result<int>(2);
                                                    })));
  ASSERT_TRUE(remote_test::eventually([&] { return core->writes_waiting() == 1; }));
  // The readers, from this thread, while the save is held.
  EXPECT_EQ(core->device(a)->name, "Mobile device");
  EXPECT_FALSE(core->is_connected(a));
  core->set_busy(a, true);
  EXPECT_EQ(store->saves, 1);

  store->release();
  EXPECT_EQ(*first.get(), 1);
  EXPECT_EQ(*second.get(), 2);
  EXPECT_EQ(store->saves, 2);
  const auto device = core->device(a);
  EXPECT_EQ(device->name, "First");  // the second change was planned on the first's result
  EXPECT_EQ(device->platform, "ios");
  EXPECT_EQ(file(), encode_state(persisted()));
}

// Changes that arrive while a save is on disk are planned in order on its result and carried
// together by the next save; a change that fails in the batch leaves no trace and costs the
// others nothing.
TEST_F(CoreTest, ChangesArrivingDuringASaveShareTheNextOne) {
  store->hold();
  auto first = app.launch(core->update_device<int>(a, IntChange([](PersistedDevice& d, auto&) {
                                                     d.name = "First";
                                                     return tenvora::Result<int>(1);
                                                   })));
  ASSERT_TRUE(store->wait_for_saves(1));
  const auto rename = [](std::string name, int value) {
    return IntChange([name, value](PersistedDevice& d, auto& tasks) {
      d.name += "+" + name;
      tasks.front().local_session_id += name;
      return tenvora::Result<int>(value);
    });
  };
  // Each is queued before the next starts: the runtime's threads would otherwise pick the order.
  const auto queued = [&](std::size_t n) {
    return remote_test::eventually([&] { return core->writes_waiting() == n; });
  };
  auto second = app.launch(core->update_device<int>(a, rename("second", 2)));
  ASSERT_TRUE(queued(1));
  auto refused =
      app.launch(core->update_device<int>(a, IntChange([](PersistedDevice& d, auto& t) {
                                            d.name = "lost";
                                            t.clear();
                                            return tenvora::Result<int>(tenvora::fail("nope"));
                                          })));
  ASSERT_TRUE(queued(2));
  auto gone = app.launch(core->update_device<int>(remote_test::route_of(1), rename("x", 9)));
  ASSERT_TRUE(queued(3));
  auto third = app.launch(core->update_device<int>(a, rename("third", 3)));
  ASSERT_TRUE(remote_test::eventually([&] { return core->writes_waiting() == 4; }));
  store->release();
  EXPECT_EQ(*first.get(), 1);
  EXPECT_EQ(*second.get(), 2);
  EXPECT_EQ(refused.get().error(), "nope");
  EXPECT_EQ(gone.get().error(), "Remote device is unavailable");
  EXPECT_EQ(*third.get(), 3);
  EXPECT_EQ(store->saves, 2);
  EXPECT_EQ(core->saves(), 2u);
  EXPECT_EQ(core->device(a)->name, "First+second+third");
  EXPECT_EQ(persisted().tasks.size(), 3u);
  EXPECT_EQ(persisted().tasks.front().local_session_id, "lsecondthird");
  EXPECT_EQ(file(), encode_state(persisted()));
}

// Every change of a batch whose save fails gets the save's error, and memory stays as it was.
TEST_F(CoreTest, ABatchWhoseSaveFailsChangesNothing) {
  const auto before = persisted();
  const std::string before_file = file();
  store->hold();
  auto first = app.launch(core->update_device<int>(a, IntChange([](PersistedDevice& d, auto&) {
                                                     d.name = "First";
                                                     return tenvora::Result<int>(1);
                                                   })));
  ASSERT_TRUE(store->wait_for_saves(1));
  std::vector<std::future<tenvora::Result<int>>> batch;
  for (const auto& route : {a, b, c})
    batch.push_back(app.launch(core->update_device<int>(route, IntChange([](auto& d, auto&) {
                                                          d.platform = "lost";
                                                          return tenvora::Result<int>(7);
                                                        }))));
  ASSERT_TRUE(remote_test::eventually([&] { return core->writes_waiting() == 3; }));
  store->fail = true;
  store->release();
  const std::string error = "could not write Remote state: disk full";
  EXPECT_EQ(first.get().error(), error);
  for (auto& change : batch) EXPECT_EQ(change.get().error(), error);
  EXPECT_EQ(store->saves, 2);
  EXPECT_EQ(persisted(), before);
  EXPECT_EQ(file(), before_file);
}

// A change kept in memory counts at once and reaches the disk with the next save of any kind,
// even when that save was planned before it was made; until then it is no part of the file.
TEST_F(CoreTest, UnsavedChangesRideOnTheNextSave) {
  const auto accept = [](std::string name) {
    return UnsavedChange([name](PersistedDevice& d) -> tenvora::Result<void> {
      if (d.name == "refuse") return tenvora::fail("refused");
      d.name = name;  // the same again on a state that has it
      return {};
    });
  };
  const std::string before_file = file();
  ASSERT_TRUE(core->change_device_unsaved(a, accept("A1")));
  EXPECT_EQ(core->device(a)->name, "A1");
  EXPECT_TRUE(core->has_unsaved());
  EXPECT_EQ(store->saves, 0);
  EXPECT_EQ(file(), before_file);
  EXPECT_EQ(core->change_device_unsaved(remote_test::route_of(1), accept("x")).error(),
            "Remote device is unavailable");

  // A save planned before the second unsaved change keeps it in memory and leaves it unsaved.
  store->hold();
  auto other = app.launch(core->update_device<int>(b, IntChange([](PersistedDevice& d, auto&) {
                                                     d.name = "B";
                                                     return tenvora::Result<int>(0);
                                                   })));
  ASSERT_TRUE(store->wait_for_saves(1));
  ASSERT_TRUE(core->change_device_unsaved(c, accept("C1")));
  store->release();
  ASSERT_TRUE(other.get());
  EXPECT_EQ(core->device(c)->name, "C1");
  EXPECT_EQ(core->device(a)->name, "A1");
  auto on_disk = store->load();
  ASSERT_TRUE(on_disk && *on_disk);
  EXPECT_EQ((**on_disk).devices[0].name, "A1");
  EXPECT_EQ((**on_disk).devices[2].name, "Mobile device");
  EXPECT_TRUE(core->has_unsaved());

  // A failed flush keeps it; a good one writes it, and a flush with nothing left saves nothing.
  store->fail = true;
  EXPECT_FALSE(app.run(core->save_unsaved()));
  EXPECT_TRUE(core->has_unsaved());
  store->fail = false;
  ASSERT_TRUE(app.run(core->save_unsaved()));
  EXPECT_FALSE(core->has_unsaved());
  EXPECT_EQ(file(), encode_state(persisted()));
  const int saves = store->saves;
  ASSERT_TRUE(app.run(core->save_unsaved()));
  EXPECT_EQ(store->saves, saves);

  // A refused unsaved change changes nothing.
  ASSERT_TRUE(core->change_device_unsaved(a, accept("refuse")));
  EXPECT_EQ(core->change_device_unsaved(a, accept("A2")).error(), "refused");
  EXPECT_EQ(core->device(a)->name, "refuse");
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
  EXPECT_EQ(app.run((*service)->set_enabled(app, true)).error(), text);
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
