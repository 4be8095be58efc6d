#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include <tenvora/result.hpp>

namespace fw::updater {

// A relative path that stays inside the folder it is taken from: not empty, not absolute,
// without "..". "." parts are dropped. An error names the entry.
tenvora::Result<std::filesystem::path> contained_path(std::string_view name);

// Whether a symbolic link at `entry` (a contained path) pointing at `target` stays inside:
// relative, with ".." only before the first name and never above the folder.
bool link_stays_inside(const std::filesystem::path& entry, std::string_view target);

// Unpacks a gzip-compressed tar archive into `folder`, which must exist. Entries that would land
// outside it, and entries other than folders, files and links, fail the whole extraction.
tenvora::Result<void> extract_tar_gz(std::span<const std::uint8_t> archive,
                                     const std::filesystem::path& folder);

}  // namespace fw::updater
