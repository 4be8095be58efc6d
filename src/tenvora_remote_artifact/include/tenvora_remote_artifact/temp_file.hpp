#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace tenvora_remote::artifact {

// An owner-only file in `folder` (the system's temporary directory when empty), gone when the
// object goes away. A named file keeps its name until then (another reader may open it); an
// anonymous one never has a name where the file system allows it, else loses it at once.
class TempFile {
 public:
  static std::optional<TempFile> create_named(const std::filesystem::path& folder = {});
  static std::optional<TempFile> create_anonymous(const std::filesystem::path& folder = {});

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // Empty for an anonymous file.
  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }

  // Appends all bytes; false on any write failure.
  bool write_all(std::span<const std::uint8_t> bytes);
  // Reads exactly out.size() bytes at `offset`; false when they are not all there.
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // The file's length as the file system reports it.
  std::optional<std::uint64_t> length() const;

 private:
  TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void release();

  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace tenvora_remote::artifact
