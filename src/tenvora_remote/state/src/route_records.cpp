/*
 * Finds, deletes, takes out and puts back the devices and tasks that share a route ID. That ID
 * alone ties a device to its tasks, so removal goes through both lists. take_route returns the
 * records with their old positions, and restore_route uses those to undo it, exactly so if the
 * lists did not change in between.
 */
#include "tenvora_remote/state/route_records.hpp"

#include <algorithm>

namespace tenvora_remote {

namespace {

// Splits the list in one pass and keeps the original index of what matched: taking A from [A, B,
// A] gives (0, A) and (2, A) and leaves [B].
template <typename T, typename Match>
std::vector<std::pair<std::size_t, T>> take_if(std::vector<T>& records, Match match) {
  std::vector<std::pair<std::size_t, T>> taken;
  std::vector<T> kept;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (match(records[i]))
      taken.emplace_back(i, std::move(records[i]));
    else
      kept.push_back(std::move(records[i]));
  }
  records = std::move(kept);
  return taken;
}

// Putting (0, A) and (2, A) back into [B] gives [A, B] and then [A, B, A]; an index past the end
// of a shortened list becomes an append.
template <typename T>
void put_back(std::vector<T>& records, const std::vector<std::pair<std::size_t, T>>& taken) {
  // In the order they were taken, so each lands where it was when nothing else moved.
  for (const auto& [index, record] : taken)
    records.insert(records.begin() + static_cast<std::ptrdiff_t>(std::min(index, records.size())),
                   record);
}

}  // namespace

const PersistedDevice* find_device(const PersistedRemoteState& state, const std::string& route_id) {
  auto it = std::find_if(state.devices.begin(), state.devices.end(),
                         [&](const PersistedDevice& d) { return d.route_id == route_id; });
  return it == state.devices.end() ? nullptr : &*it;
}

PersistedDevice* find_device(PersistedRemoteState& state, const std::string& route_id) {
  // The const reference selects the other overload; passing state itself would call this function
  // again without end.
  const auto& held = state;
  return const_cast<PersistedDevice*>(find_device(held, route_id));
}

void remove_route(PersistedRemoteState& state, const std::string& route_id) {
  std::erase_if(state.devices, [&](const PersistedDevice& d) { return d.route_id == route_id; });
  std::erase_if(state.tasks, [&](const PersistedRemoteTask& t) { return t.route_id == route_id; });
}

RemovedRoute take_route(PersistedRemoteState& state, const std::string& route_id) {
  RemovedRoute removed;
  removed.devices =
      take_if(state.devices, [&](const PersistedDevice& d) { return d.route_id == route_id; });
  removed.tasks =
      take_if(state.tasks, [&](const PersistedRemoteTask& t) { return t.route_id == route_id; });
  return removed;
}

void restore_route(PersistedRemoteState& state, const RemovedRoute& removed) {
  put_back(state.devices, removed.devices);
  put_back(state.tasks, removed.tasks);
}

}  // namespace tenvora_remote
