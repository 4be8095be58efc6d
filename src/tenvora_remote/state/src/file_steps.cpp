/*
 * Carries out the state file's steps with POSIX calls and turns a failing errno into a Result
 * error. Reads, writes, truncations and flushes are retried when a signal interrupts them.
 * Descriptors opened for reading or for a directory flush are closed here by a scope guard, while
 * create_exclusive and open_append hand theirs to the caller, who must pass it to close. Removing
 * a file and listing a folder report no failure.
 */
#include "tenvora_remote/state/file_steps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <tenvora/owner_only_dirs.hpp>

namespace tenvora_remote {

namespace {

// For ENOENT this gives "No such file or directory (os error 2)".
tenvora::Error os_error(int code) {
  return tenvora::fail(std::strerror(code) + std::string(" (os error ") + std::to_string(code) +
                       ")");
}

// Call it straight after the failing call, since any later library call may overwrite errno.
tenvora::Error last_os_error() {
  return os_error(errno);
}

// Closes on every path out of a scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

tenvora::Result<std::optional<std::string>> FileSteps::read_file(const std::string& path) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return last_os_error();
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    // A read may return fewer bytes than the buffer holds, so only the n bytes received are added
    // and the loop runs until a read gives 0.
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(text));
}

tenvora::Result<void> FileSteps::create_directories(const std::string& dir) {
  if (const auto failed = tenvora::create_owner_only_directories(dir))
    return os_error(failed.value());
  return {};
}

// O_EXCL makes an existing path an error, so a leftover temporary file has to be removed before
// this is called.
tenvora::Result<int> FileSteps::create_exclusive(const std::string& path) {
  // Never readable by others, not even until protect narrows it to exactly 0600.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return last_os_error();
  return fd;
}

tenvora::Result<int> FileSteps::open_append(const std::string& path) {
  // With O_APPEND each write lands at the current end of the file, so after a truncate the next
  // write starts at the cut without a seek.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return last_os_error();
  return fd;
}

tenvora::Result<void> FileSteps::truncate(int fd, std::uint64_t size) {
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return last_os_error();
  }
  return {};
}

tenvora::Result<void> FileSteps::protect(int fd) {
  // Unlike the mode passed to open, fchmod is not narrowed by the process's mask.
  if (::fchmod(fd, 0600) != 0) return last_os_error();
  return {};
}

tenvora::Result<void> FileSteps::write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    // A write may take only part of the bytes: if 4 of 10 go out, the next round offers the
    // remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

tenvora::Result<void> FileSteps::sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return last_os_error();
  }
  return {};
}

tenvora::Result<void> FileSteps::rename(const std::string& from, const std::string& to) {
  // An existing target is replaced in one step, so a reader sees either the old file or the new
  // one.
  if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
  return {};
}

tenvora::Result<void> FileSteps::sync_directory(const std::string& dir) {
  Descriptor directory{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (directory.fd < 0) return last_os_error();
  const int code = fsync_directory(directory.fd);
  // Such a file system has no directory flush to make; refusing would forbid every save there.
  if (code == 0 || code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS)
    return {};
  return os_error(code);
}

int FileSteps::fsync_directory(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

void FileSteps::remove(const std::string& path) {
  ::unlink(path.c_str());
}

std::vector<std::string> FileSteps::list_directory(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code failed;
  // A failure to open the folder sets `failed` and the loop never starts; one midway ends it with
  // the names gathered so far.
  for (std::filesystem::directory_iterator it(dir, failed), end; !failed && it != end;
       it.increment(failed))
    names.push_back(it->path().filename().string());
  return names;
}

void FileSteps::close(int fd) {
  ::close(fd);
}

std::shared_ptr<FileSteps> default_file_steps() {
  static const auto steps = std::make_shared<FileSteps>();
  return steps;
}

}  // namespace tenvora_remote
