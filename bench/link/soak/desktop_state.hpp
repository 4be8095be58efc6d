#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <tenvora/result.hpp>

namespace link_soak {

// The route as the desktop last saved it.
struct SavedRoute {
  std::uint64_t sealed = 0;   // desktop frames sealed for the phone so far
  std::size_t pending = 0;    // of them, not yet accepted by the relay
  std::uint64_t counted = 0;  // the last phone frame counted
  std::size_t task_records = 0;
};

// remote.json and the route's frame log, read from outside the desktop (a save replaces
// remote.json whole, so a read sees one save or the next).
tenvora::Result<SavedRoute> read_saved_route(const std::filesystem::path& state_file,
                                             const std::string& route_id);

// The bytes of every file below the folder.
std::uint64_t folder_bytes(const std::filesystem::path& folder);

}  // namespace link_soak
