#pragma once

#include <string>
#include <utility>

#include "tenvora_remote/state/file_steps.hpp"

namespace tenvora_remote::detail {

// A file written beside the one it is to replace: closed on every way out, and removed unless it
// was renamed over its target.
class TemporaryFile {
 public:
  TemporaryFile(FileSteps& steps, std::string path, int fd)
      : steps_(steps), path_(std::move(path)), fd_(fd) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    steps_.close(fd_);
    if (!renamed_) steps_.remove(path_);
  }
  int fd() const { return fd_; }
  void renamed() { renamed_ = true; }

 private:
  FileSteps& steps_;
  std::string path_;
  int fd_;
  bool renamed_ = false;
};

}  // namespace tenvora_remote::detail
