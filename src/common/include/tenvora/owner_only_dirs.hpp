#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tenvora {

// Creates the folder and whichever of its parents are missing, each 0700 before the mask: the
// state folder holds the pairing state, the agent server's log and crash reports, none of them
// for other accounts. Folders that exist keep their mode.
inline std::error_code create_owner_only_directories(const std::filesystem::path& dir) {
  if (dir.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  std::error_code ec;
  const auto status = std::filesystem::status(dir, ec);
  if (std::filesystem::is_directory(status)) return {};
  // Something else in the way, as std::filesystem::create_directories says it.
  if (std::filesystem::exists(status)) return std::make_error_code(std::errc::not_a_directory);
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir)
    if (const auto failed = create_owner_only_directories(parent)) return failed;
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  const int code = errno;
  // Made meanwhile by someone else.
  if (code == EEXIST && std::filesystem::is_directory(dir, ec)) return {};
  return {code, std::generic_category()};
}

// Takes group and other access off a file or folder of this account that an older build (or
// another program) left open to them; one of another account is left as it is. Follows a link to
// its target, as every later open of the path would.
inline std::error_code restrict_to_owner(const std::filesystem::path& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code out;
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    out = {errno, std::generic_category()};
  else if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0)
    out = {errno, std::generic_category()};
  ::close(fd);
  return out;
}

// The folder as create_owner_only_directories makes it, and the folder itself 0700 when it was
// there already: the state folder and its logs hold the user's work whichever build made them.
inline std::error_code owner_only_folder(const std::filesystem::path& dir) {
  if (const auto failed = create_owner_only_directories(dir)) return failed;
  return restrict_to_owner(dir, 0700);
}

}  // namespace tenvora
