#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/state/persisted_state.hpp"
#include "tenvora_remote/state_keeper/runtime_state.hpp"

namespace tenvora_remote {

// A change of one device and the whole task list, made on a copy.
template <typename T>
using DeviceChange =
    std::function<tenvora::Result<T>(PersistedDevice&, std::vector<PersistedRemoteTask>&)>;

// A change of the remote state, planned into the next save and current only once it is saved.
template <typename T>
struct StatePlan {
  // Under the lock: writes the change into `planned` (the committed state with the changes
  // planned before it for the same save), or refuses, which leaves it out of the save. A plan
  // without one changes memory alone: it only waits for its turn behind earlier changes.
  std::function<tenvora::Result<void>(PersistedRemoteState& planned, const RuntimeState& now)>
      change;
  // Under the lock, once the state planned is current: memory's part of the change (the
  // pairing, the live marks, events) and the caller's value. It may run on another caller's
  // task, so it owns what it uses, and it never calls back into the keeper.
  std::function<T(HeldState&)> committed;
};

namespace keeper_detail {

template <typename R>
struct Flat {
  using type = tenvora::Result<R>;
};
template <typename T>
struct Flat<tenvora::Result<T>> {
  using type = tenvora::Result<T>;
};
// A look's value as a result: a result as it is.
template <typename R>
using FlatResult = typename Flat<R>::type;

// A change waiting for the save that carries it; its outcome is set once it is known.
class QueuedChange {
 public:
  virtual ~QueuedChange() = default;
  // Under the lock: writes the change into `planned`; a refusal leaves `planned` as it was.
  // Alone in its batch a change is made on `planned` itself: a refusal then saves nothing.
  virtual tenvora::Result<void> plan(PersistedRemoteState& planned, const RuntimeState& now,
                                     bool alone) = 0;
  // Whether it must be on disk before it counts.
  virtual bool saves() const { return true; }
  // Under the lock, once what it planned is current.
  virtual void commit(HeldState&) {}

  std::optional<tenvora::Result<void>> outcome;
};

using DeviceStep =
    std::function<tenvora::Result<void>(PersistedDevice&, std::vector<PersistedRemoteTask>&)>;
tenvora::Result<void> plan_device(PersistedRemoteState& planned, const std::string& route_id,
                                  bool alone, const DeviceStep& step);
tenvora::Result<void> plan_state(
    PersistedRemoteState& planned, bool alone,
    const std::function<tenvora::Result<void>(PersistedRemoteState&)>& step);

template <typename T>
class QueuedDeviceChange final : public QueuedChange {
 public:
  QueuedDeviceChange(std::string route_id, DeviceChange<T> change)
      : route_id_(std::move(route_id)), change_(std::move(change)) {}
  tenvora::Result<void> plan(PersistedRemoteState& planned, const RuntimeState&,
                             bool alone) override {
    return plan_device(planned, route_id_, alone,
                       [this](PersistedDevice& device,
                              std::vector<PersistedRemoteTask>& tasks) -> tenvora::Result<void> {
                         auto made = change_(device, tasks);
                         if (!made) return std::move(made).take_error();
                         value.emplace(std::move(made.value()));
                         return {};
                       });
  }
  std::optional<T> value;  // kept here, not in the caller, which may be gone when it runs

 private:
  std::string route_id_;
  DeviceChange<T> change_;
};

template <typename T>
class QueuedPlan final : public QueuedChange {
 public:
  explicit QueuedPlan(StatePlan<T> plan) : plan_(std::move(plan)) {}
  tenvora::Result<void> plan(PersistedRemoteState& planned, const RuntimeState& now,
                             bool alone) override {
    if (!plan_.change) return {};
    return plan_state(planned, alone,
                      [&](PersistedRemoteState& into) { return plan_.change(into, now); });
  }
  bool saves() const override { return static_cast<bool>(plan_.change); }
  void commit(HeldState& held) override {
    if constexpr (std::is_void_v<T>) {
      if (plan_.committed) plan_.committed(held);
    } else {
      value.emplace(plan_.committed(held));
    }
  }
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;

 private:
  StatePlan<T> plan_;
};

}  // namespace keeper_detail

}  // namespace tenvora_remote
