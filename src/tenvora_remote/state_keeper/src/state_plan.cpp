/*
 * Runs one change's step against the state that a batch shares. Unless the change is alone, the
 * step edits copies that are moved in only on success, so later changes never build on a refused
 * one.
 */
#include "tenvora_remote/state_keeper/state_plan.hpp"

#include "tenvora_remote/state/route_records.hpp"

namespace tenvora_remote {

namespace keeper_detail {

tenvora::Result<void> plan_device(PersistedRemoteState& planned, const std::string& route_id,
                                  bool alone, const DeviceStep& step) {
  PersistedDevice* device = find_device(planned, route_id);
  if (device == nullptr) return tenvora::fail(kDeviceUnavailable);
  if (alone) return step(*device, planned.tasks);
  // The step can reach only this device and the tasks, so the rest of `planned` is not copied.
  PersistedDevice changed = *device;
  std::vector<PersistedRemoteTask> tasks = planned.tasks;
  auto made = step(changed, tasks);
  if (!made) return made;
  *device = std::move(changed);
  planned.tasks = std::move(tasks);
  return {};
}

tenvora::Result<void> plan_state(
    PersistedRemoteState& planned, bool alone,
    const std::function<tenvora::Result<void>(PersistedRemoteState&)>& step) {
  if (alone) return step(planned);
  PersistedRemoteState changed = planned;
  auto made = step(changed);
  if (made) planned = std::move(changed);
  return made;
}

}  // namespace keeper_detail

}  // namespace tenvora_remote
