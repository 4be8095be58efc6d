#include "tenvora_remote_artifact/scratch_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tenvora_remote::artifact {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUnusable = "the artifact scratch folder is unusable";

// Only a real folder of this user, never a link to somewhere else. Its parent, the state
// folder, is left to whoever makes it with its own mode; until then nothing is published.
tenvora::Result<void> make_private_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) return tenvora::fail(kUnusable);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    return tenvora::fail(kUnusable);
  if ((info.st_mode & 07777) != S_IRWXU && ::chmod(path.c_str(), S_IRWXU) != 0)
    return tenvora::fail(kUnusable);
  return {};
}

// Whatever cannot be removed now is tried again at the next start.
void remove_leftovers(const fs::path& path) {
  std::error_code error;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->symlink_status(ignored).type() == fs::file_type::directory) continue;
    fs::remove(it->path(), ignored);
  }
}

}  // namespace

tenvora::Result<void> ScratchFolder::prepare() {
  std::lock_guard lock(mutex_);
  // A folder removed while the application runs is made again; it holds nothing to sweep.
  if (auto made = make_private_folder(path_); !made || ready_) return made;
  remove_leftovers(path_);
  ready_ = true;
  return {};
}

}  // namespace tenvora_remote::artifact
