#pragma once

#include <filesystem>
#include <mutex>

#include "tenvora/result.hpp"

namespace tenvora_remote::artifact {

// The application's own folder for publishing's temporary files (plaintext copies and sealed
// files of up to 100 MiB). A crash during an upload leaves its sealed file here, not in the
// system's temporary directory, and the next run removes it before making any file of its own.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Blocking, so on the blocking pool. The first call that succeeds creates the folder
  // owner-only and removes every file an earlier run left in it; callers meanwhile wait, so a
  // file of this run is never swept. Later calls only make sure the folder is still there.
  tenvora::Result<void> prepare();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
  bool ready_ = false;
};

}  // namespace tenvora_remote::artifact
