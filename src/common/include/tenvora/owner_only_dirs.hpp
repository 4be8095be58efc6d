#pragma once

#include <sys/stat.h>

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

}  // namespace tenvora
