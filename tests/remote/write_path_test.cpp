#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "support/fixtures.hpp"
#include "support/switchable_store.hpp"
#include "support/test_app.hpp"
#include "tenvora_remote/state/state_codec.hpp"
#include "tenvora_remote/state_keeper/state_keeper.hpp"

namespace {

using namespace tenvora_remote;
using remote_test::SwitchableStore;
using remote_test::TempDir;

constexpr const char* kDiskFull = "could not write Remote state: disk full";

// What the committed steps saw, in the order they ran: the step and the saves begun by then.
struct CommitLog {
  struct Entry {
    std::string step;
    int saves_begun = 0;
    bool operator==(const Entry&) const = default;
  };
  std::mutex mutex;
  std::vector<Entry> entries;
  void add(std::string step, int saves_begun) {
    std::lock_guard lock(mutex);
    entries.push_back({std::move(step), saves_begun});
  }
};

// A keeper over two paired routes, each with one task, whose saves can be held or made to fail.
struct KeptState {
  KeptState() {
    PersistedRemoteState state = remote_test::paired_state({7, 8});
    EXPECT_TRUE(store->save(state));
    store->saves = 0;
    keeper = std::make_unique<StateKeeper>(store, RuntimeState{state, std::nullopt, {}, {}},
                                           app.runtime().blocking_executor());
  }
  KeptState(const KeptState&) = delete;
  KeptState& operator=(const KeptState&) = delete;

  PersistedRemoteState persisted() { return keeper->lock_state().value()->persisted; }
  std::string file() { return remote_test::read_text(dir / "remote.json"); }
  // A fault inside a holder of the lock, as a bug would raise it.
  void break_lock() {
    EXPECT_THROW((void)keeper->with_state([](HeldState&) { throw std::runtime_error("fault"); }),
                 std::runtime_error);
  }

  remote_test::TestApp app;
  TempDir dir;
  std::shared_ptr<SwitchableStore> store = std::make_shared<SwitchableStore>(dir / "remote.json");
  std::unique_ptr<StateKeeper> keeper;
  const std::string a = remote_test::route_of(7), b = remote_test::route_of(8);
};

// The kinds of change a writer makes; each marks the state with its name.
enum class Kind {
  State,    // a plan of the whole state: the first task's session id gains the name
  Device,   // a change of device a: its name gains the name
  Memory,   // memory alone: the name joins the busy marks
  Refused,  // writes into its plan (switches remote access off, drops device b), then refuses
};

struct Step {
  Kind kind;
  std::string name;
};

struct BatchCase {
  const char* title;
  bool behind_a_held_save;  // a first change's save is held while the steps queue behind it
  bool disk_full;
  std::vector<Step> steps;
  std::vector<CommitLog::Entry> committed;  // the committed steps, in order
  int saves;                                // saves begun in all
};
void PrintTo(const BatchCase& batch, std::ostream* out) {
  *out << batch.title;
}

class Batches : public ::testing::TestWithParam<BatchCase> {
 protected:
  CommitLog log;
  KeptState t;
  std::future<tenvora::Result<void>> launch(const Step& step) {
    const auto name = step.name;
    auto commit_logged = [this, name](HeldState&) { log.add(name, t.store->saves.load()); };
    switch (step.kind) {
      case Kind::State:
        return t.app.launch(t.keeper->update_state(
            StatePlan<void>{[name](PersistedRemoteState& planned, const RuntimeState&) {
                              planned.tasks.front().local_session_id += name;
                              return tenvora::Result<void>();
                            },
                            commit_logged}));
      case Kind::Device:
        return t.app.launch(
            t.keeper->update_device(t.a, DeviceChange<void>([name](PersistedDevice& device, auto&) {
                                      device.name += "+" + name;
                                      return tenvora::Result<void>();
                                    })));
      case Kind::Memory:
        return t.app.launch(
            t.keeper->update_state(StatePlan<void>{nullptr, [this, name](HeldState& held) {
                                                     held.busy().insert(name);
                                                     log.add(name, t.store->saves.load());
                                                   }}));
      case Kind::Refused:
        return t.app.launch(t.keeper->update_state(
            StatePlan<void>{[b = t.b, name](PersistedRemoteState& planned, const RuntimeState&) {
                              planned.enabled = false;
                              remove_route(planned, b);
                              return tenvora::Result<void>(tenvora::fail("refused " + name));
                            },
                            commit_logged}));
    }
    return {};
  }
};

// Whatever arrives while a save is under way is planned in order and carried by one next save;
// a change of memory alone saves nothing and, with no saved change before it, counts at once; a
// refused plan leaves no trace though it wrote into its plan; a failed save changes nothing but
// what memory alone holds.
TEST_P(Batches, ShareOneSaveInOrderAndLeaveNoTraceOfWhatFailed) {
  const BatchCase& batch = GetParam();
  const PersistedRemoteState before = t.persisted();
  const std::string before_file = t.file();
  t.store->fail = batch.disk_full;

  std::vector<std::future<tenvora::Result<void>>> outcomes;
  std::vector<Step> steps = batch.steps;
  if (batch.behind_a_held_save) {
    t.store->hold();
    steps.insert(steps.begin(), Step{Kind::Device, "first"});
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    outcomes.push_back(launch(steps[i]));
    // Each is queued before the next starts: the runtime's threads would otherwise pick the order.
    if (!batch.behind_a_held_save) continue;
    if (i == 0) {
      ASSERT_TRUE(t.store->wait_for_saves(1));
    } else {
      ASSERT_TRUE(remote_test::eventually([&] { return t.keeper->writes_waiting() == i; }));
    }
  }
  t.store->release();

  std::string device_name = "Mobile device", session = "l";
  std::set<std::string> busy;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(step.name);
    const auto outcome = outcomes[i].get();
    const bool saved = step.kind == Kind::State || step.kind == Kind::Device;
    if (step.kind == Kind::Refused) {
      EXPECT_EQ(outcome.error(), "refused " + step.name);
    } else if (saved && batch.disk_full) {
      EXPECT_EQ(outcome.error(), kDiskFull);
    } else {
      EXPECT_TRUE(outcome) << outcome.error();
    }
    if (!outcome) continue;
    if (step.kind == Kind::State) session += step.name;
    if (step.kind == Kind::Device) device_name += "+" + step.name;
    if (step.kind == Kind::Memory) busy.insert(step.name);
  }
  EXPECT_EQ(log.entries, batch.committed);
  EXPECT_EQ(t.store->saves, batch.saves);
  EXPECT_EQ(t.keeper->saves(), static_cast<std::uint64_t>(batch.saves));

  const PersistedRemoteState now = t.persisted();
  PersistedRemoteState expected = before;
  expected.devices.at(0).name = device_name;
  expected.tasks.front().local_session_id = session;
  EXPECT_EQ(now, expected);
  EXPECT_EQ(t.keeper->lock_state().value()->busy, busy);
  EXPECT_EQ(t.file(), batch.disk_full ? before_file : encode_state(now));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Batches,
    ::testing::Values(
        BatchCase{"MixedKinds",
                  true,
                  false,
                  {{Kind::Memory, "m1"},
                   {Kind::State, "s1"},
                   {Kind::Device, "d1"},
                   {Kind::Memory, "m2"},
                   {Kind::State, "s2"}},
                  {{"m1", 1}, {"s1", 2}, {"m2", 2}, {"s2", 2}},
                  2},
        BatchCase{"MemoryAloneSavesNothing",
                  true,
                  false,
                  {{Kind::Memory, "m1"}, {Kind::Memory, "m2"}},
                  {{"m1", 1}, {"m2", 1}},
                  1},
        BatchCase{"ARefusalAmongThem",
                  true,
                  false,
                  {{Kind::State, "s1"}, {Kind::Refused, "r1"}, {Kind::Device, "d1"}},
                  {{"s1", 2}},
                  2},
        BatchCase{"ARefusalAlone", false, false, {{Kind::Refused, "r1"}}, {}, 0},
        BatchCase{
            "ADiskThatIsFull",
            true,
            true,
            {{Kind::Memory, "m1"}, {Kind::State, "s1"}, {Kind::Device, "d1"}, {Kind::Memory, "m2"}},
            {{"m1", 1}, {"m2", 2}},
            2}),
    [](const auto& info) { return std::string(info.param.title); });

// Every way in, once a fault has left the lock broken.
struct LockedOutCase {
  const char* title;
  std::function<tenvora::Result<void>(KeptState&)> call;
};
void PrintTo(const LockedOutCase& call, std::ostream* out) {
  *out << call.title;
}

class LockedOut : public ::testing::TestWithParam<LockedOutCase> {
 protected:
  KeptState t;
};

// A fault inside a holder breaks the lock for good: every read and write answers the same text,
// nothing is saved, and the calls without a result answer nothing.
TEST_P(LockedOut, AnswersTheLockTextAndSavesNothing) {
  ASSERT_TRUE(t.keeper->change_device_unsaved(t.a, [](PersistedDevice& d) {
    d.name = "unsaved";
    return tenvora::Result<void>();
  }));
  ASSERT_TRUE(t.app.run(t.keeper->update_state(
      StatePlan<void>{nullptr, [&](HeldState& held) { held.connected().insert(t.a); }})));
  const std::string before_file = t.file();
  t.break_lock();
  const auto outcome = GetParam().call(t);
  EXPECT_EQ(outcome.error(), "Remote state lock is unavailable");
  EXPECT_EQ(t.store->saves, 0);
  EXPECT_EQ(t.file(), before_file);
  EXPECT_FALSE(t.keeper->is_connected(t.a));
  EXPECT_FALSE(t.keeper->has_unsaved());
  EXPECT_FALSE(t.keeper->lock_state());
}

tenvora::Result<void> as_void(tenvora::Result<PersistedDevice> device) {
  if (!device) return std::move(device).take_error();
  return {};
}

INSTANTIATE_TEST_SUITE_P(
    Table, LockedOut,
    ::testing::Values(
        LockedOutCase{"PlanOfTheState",
                      [](KeptState& t) {
                        return t.app.run(t.keeper->update_state(
                            StatePlan<void>{[](PersistedRemoteState& planned, const RuntimeState&) {
                                              planned.enabled = false;
                                              return tenvora::Result<void>();
                                            },
                                            nullptr}));
                      }},
        LockedOutCase{"PlanOfMemoryAlone",
                      [](KeptState& t) {
                        return t.app.run(t.keeper->update_state(StatePlan<void>{
                            nullptr, [](HeldState& held) { held.busy().insert("x"); }}));
                      }},
        LockedOutCase{"ChangeOfADevice",
                      [](KeptState& t) {
                        return t.app.run(t.keeper->update_device(
                            t.a, DeviceChange<void>([](PersistedDevice& d, auto&) {
                              d.name = "changed";
                              return tenvora::Result<void>();
                            })));
                      }},
        LockedOutCase{"UnsavedChange",
                      [](KeptState& t) {
                        return t.keeper->change_device_unsaved(t.a, [](PersistedDevice& d) {
                          d.name = "changed";
                          return tenvora::Result<void>();
                        });
                      }},
        LockedOutCase{"SaveOfTheUnsaved",
                      [](KeptState& t) { return t.app.run(t.keeper->save_unsaved()); }},
        LockedOutCase{"ChangeOfMemory",
                      [](KeptState& t) {
                        return t.keeper->with_state(
                            [](HeldState& held) { held.connected().insert("x"); });
                      }},
        LockedOutCase{"ReadOfADevice",
                      [](KeptState& t) { return as_void(t.keeper->device(t.a)); }}),
    [](const auto& info) { return std::string(info.param.title); });

}  // namespace
