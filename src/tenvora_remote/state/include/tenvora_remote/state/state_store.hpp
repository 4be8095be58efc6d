#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/state/file_steps.hpp"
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
// it, then the directory synced.
class FileRemoteStateStore : public RemoteStateStore {
 public:
  explicit FileRemoteStateStore(std::filesystem::path path,
                                std::shared_ptr<FileSteps> steps = default_file_steps());

  tenvora::Result<std::optional<PersistedRemoteState>> load() override;
  tenvora::Result<void> save(const PersistedRemoteState& state) override;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::shared_ptr<FileSteps> steps_;
};

}  // namespace tenvora_remote
