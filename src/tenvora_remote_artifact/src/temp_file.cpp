/*
 * Provides owner-only temporary files that clean up after themselves. A named file is unlinked
 * when its object is released, while an anonymous one has no path and disappears with its
 * descriptor. Ownership moves between objects, and an emptied one holds -1 and no path.
 */
#include "tenvora_remote_artifact/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tenvora_remote::artifact {

namespace {

// An empty folder selects the system temporary directory; a given one is used as it is, without
// checking that it exists.
std::optional<std::filesystem::path> folder_or_temp(const std::filesystem::path& folder) {
  if (!folder.empty()) return folder;
  std::error_code error;
  std::filesystem::path dir = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  return dir;
}

std::optional<std::pair<int, std::filesystem::path>> make_file(const std::filesystem::path& dir) {
  std::string name = (dir / "tenvora-artifact-XXXXXX").string();
  // mkostemp creates the file owner-only and fails rather than open an existing one.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
    ::unlink(name.c_str());
    ::close(fd);
    return std::nullopt;
  }
  return std::make_pair(fd, std::filesystem::path(name));
}

}  // namespace

std::optional<TempFile> TempFile::create_named(const std::filesystem::path& folder) {
  const auto dir = folder_or_temp(folder);
  if (!dir) return std::nullopt;
  auto made = make_file(*dir);
  if (!made) return std::nullopt;
  return TempFile(made->first, std::move(made->second));
}

std::optional<TempFile> TempFile::create_anonymous(const std::filesystem::path& folder) {
  const auto dir = folder_or_temp(folder);
  if (!dir) return std::nullopt;
  // Nameless from the start, so not even a crash in the next instant leaves it behind.
  const int fd = ::open(dir->c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) return TempFile(fd, {});
  auto made = make_file(*dir);
  if (!made) return std::nullopt;
  if (::unlink(made->second.c_str()) != 0) {
    ::close(made->first);
    return std::nullopt;
  }
  return TempFile(made->first, {});
}

TempFile::TempFile(TempFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  // Without this reset both objects would close the same descriptor.
  other.fd_ = -1;
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // Lets go of the current file first, or its descriptor would leak.
    release();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
    other.path_.clear();
  }
  return *this;
}

TempFile::~TempFile() {
  release();
}

void TempFile::release() {
  if (!path_.empty()) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

// Loops because write may accept only part of the bytes. On false, some may already be written.
bool TempFile::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// Fills the whole span or fails. For a 10-byte file, 4 bytes at offset 8 yield 2, then end of
// file, so false. pread leaves the write position alone.
bool TempFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  while (!out.empty()) {
    const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out = out.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::optional<std::uint64_t> TempFile::length() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace tenvora_remote::artifact
