/*
 * Looks at what the desktop keeps on disk from outside its process: one route's counters from the
 * saved state, and the size of a folder. An absent state, a failed load and an unknown route come
 * back as errors, while the folder count leaves out what it can't read.
 */
#include "soak/desktop_state.hpp"

#include "tenvora_remote/state/state_store.hpp"

namespace link_soak {

tenvora::Result<SavedRoute> read_saved_route(const std::filesystem::path& state_file,
                                             const std::string& route_id) {
  auto loaded = tenvora_remote::FileRemoteStateStore(state_file).load();
  if (!loaded) return std::move(loaded).take_error();
  if (!loaded->has_value()) return tenvora::fail("remote.json is missing");
  const auto& state = **loaded;
  for (const auto& device : state.devices) {
    if (device.route_id != route_id) continue;
    SavedRoute route;
    // The state holds the number the next frame will get, so a next of 8 means 7 sealed.
    route.sealed = device.next_outgoing_sequence - 1;
    route.pending = device.pending.size();
    route.counted = device.last_incoming_sequence;
    for (const auto& task : state.tasks) route.task_records += task.route_id == route_id ? 1 : 0;
    return route;
  }
  return tenvora::fail("remote.json holds no device of the route");
}

std::uint64_t folder_bytes(const std::filesystem::path& folder) {
  std::uint64_t bytes = 0;
  std::error_code ec;
  // Error codes replace exceptions because files may vanish during the walk: an unreadable size
  // skips that file, a failed step ends the walk with the sum so far.
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code size_ec;
    if (it->is_regular_file(size_ec)) {
      const auto size = it->file_size(size_ec);
      if (!size_ec) bytes += size;
    }
  }
  return bytes;
}

}  // namespace link_soak
