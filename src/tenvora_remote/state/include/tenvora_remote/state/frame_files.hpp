#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/state/file_steps.hpp"
#include "tenvora_remote/state/persisted_state.hpp"

namespace tenvora_remote {

// The routes' frame logs beside remote.json, and what this process knows each one holds.
//
// A save appends and syncs the frames a log lacks before remote.json names them, so remote.json
// never counts a frame that is not on disk; records it never came to count are voided by the
// next record of their sequence, or cut by the next save when no remote.json may count them. Logs
// are shrunk, and those of routes that are gone removed, only once a remote.json that no longer
// names the dropped frames is on disk.
class FrameFiles {
 public:
  FrameFiles(std::filesystem::path dir, std::shared_ptr<FileSteps> steps);

  // Gives every device that keeps its frames apart (none inline) the frames of its log.
  tenvora::Result<void> load(PersistedRemoteState& state);
  // Before remote.json is written: every frame of the state its log lacks, appended and synced.
  tenvora::Result<void> append(const PersistedRemoteState& state);
  // After remote.json holds the state and is on disk: logs compacted, gone routes' logs removed.
  void settle(const PersistedRemoteState& state);
  // remote.json was replaced but may not stay so: whatever the logs hold now may be counted.
  void pin();

  // Compaction when a log's dropped bytes reach this, and at least what it still needs.
  static constexpr std::uint64_t kCompactAt = 1 << 20;

 private:
  struct Log {
    bool known = false;       // `size` is where its complete records end
    bool exists = false;      // the file is there (and its folder entry on disk)
    bool torn = false;        // bytes of an unfinished write follow `size`
    std::uint64_t size = 0;   // bytes of complete records
    std::uint64_t holds = 0;  // every frame the committed state has up to here is in it
    // Every record a remote.json on disk may count ends by here; what a failed save wrote after
    // it is cut before the next save appends, so retries never pile up.
    std::uint64_t kept = 0;
  };

  std::string path_of(const std::string& route_id) const;
  tenvora::Result<void> learn(const std::string& path, Log& log);
  tenvora::Result<void> append_to(const PersistedDevice& device, Log& log);
  void compact(const PersistedDevice& device, Log& log);

  std::filesystem::path dir_;
  std::shared_ptr<FileSteps> steps_;
  std::map<std::string, Log> logs_;
};

}  // namespace tenvora_remote
