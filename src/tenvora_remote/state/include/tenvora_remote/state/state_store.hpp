#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/state/file_steps.hpp"
#include "tenvora_remote/state/frame_files.hpp"
#include "tenvora_remote/state/persisted_state.hpp"

namespace tenvora_remote {

class RemoteStateStore {
 public:
  virtual ~RemoteStateStore() = default;
  // An error, no usable state, or the state as read (its meaning is not checked here).
  virtual tenvora::Result<std::optional<PersistedRemoteState>> load() = 0;
  // Replaces the stored state; on failure the caller keeps its previous state. A failure of kind
  // Uncommitted comes after the replacement: what is stored is then the new state, not durable.
  virtual tenvora::Result<void> save(const PersistedRemoteState& state) = 0;
};

// remote.json, replaced atomically: a private temporary file beside it, synced, renamed over
// it, then the directory synced. Pending frames are kept apart, in one log per route beside it
// (FrameFiles), so a save writes only the frames that are new; remote.json lists none. A
// remote.json that lists frames inline loads as it is, and its first save moves them.
class FileRemoteStateStore : public RemoteStateStore {
 public:
  explicit FileRemoteStateStore(std::filesystem::path path,
                                std::shared_ptr<FileSteps> steps = default_file_steps());

  tenvora::Result<std::optional<PersistedRemoteState>> load() override;
  tenvora::Result<void> save(const PersistedRemoteState& state) override;

  const std::filesystem::path& path() const { return path_; }

 private:
  tenvora::Result<void> write_state(const PersistedRemoteState& state);

  std::filesystem::path path_;
  std::shared_ptr<FileSteps> steps_;
  std::mutex mutex_;  // one load or save at a time: the logs' account is shared
  FrameFiles frames_;
};

}  // namespace tenvora_remote
