/*
 * Walks a folder tree and flushes it to the disk, so that an unpacked release is stored before it
 * is renamed into place. sync_tree builds on each_entry, flushing the entries as the walk meets
 * them and the top folder last through sync_folder. Errno values travel as plain ints inside and
 * become a tenvora error only at the public functions.
 */
#include "folder_tree.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fw::updater {

namespace fs = std::filesystem;

namespace {

// Closes the descriptor when dropped.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

tenvora::Error disk_error(int code) {
  return tenvora::fail(std::string("could not write the update to the disk: ") +
                       std::strerror(code));
}

// 0, or the errno of the failure.
int sync_path(const fs::path& path, int flags) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
  if (fd.get() < 0) return errno;
  while (::fsync(fd.get()) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// Codes that mean the file system cannot flush a folder; callers treat them as success for
// folders, but not for regular files.
bool no_folder_flush(int code) {
  return code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS;
}

}  // namespace

tenvora::Result<void> each_entry(const fs::path& folder,
                                 const std::function<bool(const fs::path&, fs::file_type)>& visit) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto kind = it->symlink_status(ec).type();
    if (ec) break;
    if (!visit(it->path().lexically_relative(folder), kind)) return {};
  }
  if (ec) return tenvora::fail("could not read " + folder.string() + ": " + ec.message());
  return {};
}

tenvora::Result<void> sync_tree(const fs::path& folder) {
  int failure = 0;
  auto walked = each_entry(folder, [&](const fs::path& entry, fs::file_type kind) {
    // O_NOFOLLOW makes the open fail if the entry has become a link since the walk read its kind.
    if (kind == fs::file_type::regular) failure = sync_path(folder / entry, O_NOFOLLOW);
    if (kind == fs::file_type::directory) {
      failure = sync_path(folder / entry, O_DIRECTORY | O_NOFOLLOW);
      if (no_folder_flush(failure)) failure = 0;
    }
    return failure == 0;
  });
  if (!walked) return walked;
  // A visitor that answers false ends the walk without an error, so a failed flush shows only in
  // `failure`.
  if (failure != 0) return disk_error(failure);
  return sync_folder(folder);
}

tenvora::Result<void> sync_folder(const fs::path& folder) {
  const int code = sync_path(folder, O_DIRECTORY);
  if (code != 0 && !no_folder_flush(code)) return disk_error(code);
  return {};
}

}  // namespace fw::updater
