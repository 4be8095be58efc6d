#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include <tenvora/result.hpp>

namespace fw::updater {

// Unpacks the archive into a new folder beside `app_folder`, checks that it holds `program`
// (a path relative to the folder), writes its release list, flushes it to the disk and swaps
// the two folders in one rename; the previous version is left beside (leftovers.hpp). A folder
// that is not the application's own (own_folder.hpp) is refused with ErrorKind::Refused. On any
// failure the installed folder is left as it was and the new one is removed.
tenvora::Result<void> install_archive(std::span<const std::uint8_t> archive,
                                      const std::filesystem::path& app_folder,
                                      const std::filesystem::path& program);

}  // namespace fw::updater
