#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tenvora_remote/state/persisted_state.hpp"

namespace tenvora_remote {

// The first device of a route; none when the route is not paired.
PersistedDevice* find_device(PersistedRemoteState& state, const std::string& route_id);
const PersistedDevice* find_device(const PersistedRemoteState& state, const std::string& route_id);

// Removes every device and task record of a route from a state; the rest keep their order.
void remove_route(PersistedRemoteState& state, const std::string& route_id);

// A route's records taken out of a state, each with the place it had.
struct RemovedRoute {
  std::vector<std::pair<std::size_t, PersistedDevice>> devices;
  std::vector<std::pair<std::size_t, PersistedRemoteTask>> tasks;
};
// remove_route, keeping what it removed.
RemovedRoute take_route(PersistedRemoteState& state, const std::string& route_id);
// Puts taken records back at their places (or at the end when the list has shrunk since).
void restore_route(PersistedRemoteState& state, const RemovedRoute& removed);

}  // namespace tenvora_remote
