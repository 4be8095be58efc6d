#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tenvora/result.hpp"

namespace tenvora_remote {

// The file-system calls of loading and saving the state file, one per step, so tests can
// make any single step fail. Errors carry the system's description of the failure.
class FileSteps {
 public:
  virtual ~FileSteps() = default;
  // Nothing when the file does not exist.
  virtual tenvora::Result<std::optional<std::string>> read_file(const std::string& path);
  // Missing folders are made owner-only (0700 before the mask).
  virtual tenvora::Result<void> create_directories(const std::string& dir);
  // Exclusive creation, write only, 0600 before the mask; returns the descriptor.
  virtual tenvora::Result<int> create_exclusive(const std::string& path);
  // Write only, appending, created 0600 when missing; returns the descriptor.
  virtual tenvora::Result<int> open_append(const std::string& path);
  virtual tenvora::Result<void> truncate(int fd, std::uint64_t size);
  virtual tenvora::Result<void> protect(int fd);
  virtual tenvora::Result<void> write_all(int fd, std::string_view bytes);
  virtual tenvora::Result<void> sync(int fd);
  virtual tenvora::Result<void> rename(const std::string& from, const std::string& to);
  // Succeeds without a flush where the file system cannot sync a directory at all.
  virtual tenvora::Result<void> sync_directory(const std::string& dir);
  // fsync of an open directory: 0, or the errno of its failure.
  virtual int fsync_directory(int fd);
  virtual void remove(const std::string& path);
  // The names of a folder's entries; none when it cannot be read.
  virtual std::vector<std::string> list_directory(const std::string& dir);
  virtual void close(int fd);
};

std::shared_ptr<FileSteps> default_file_steps();

}  // namespace tenvora_remote
