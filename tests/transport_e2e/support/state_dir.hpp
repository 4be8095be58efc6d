#pragma once

#include <filesystem>

namespace transport_e2e {

// Where remote.json lives for a test about delivery: on a memory-backed file system where there is
// one, since the synced saves of each frame would dominate its time.
class StateDir {
 public:
  StateDir();
  ~StateDir();
  StateDir(const StateDir&) = delete;
  StateDir& operator=(const StateDir&) = delete;
  // Empty when none could be made: the host then uses a temporary folder of its own.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace transport_e2e
