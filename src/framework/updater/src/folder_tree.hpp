#pragma once

#include <filesystem>
#include <functional>

#include <tenvora/result.hpp>

namespace fw::updater {

// Calls `visit` with every entry below `folder` (a path relative to it, and its kind; links are
// not followed) until it answers false. Fails when part of the tree cannot be read.
tenvora::Result<void> each_entry(
    const std::filesystem::path& folder,
    const std::function<bool(const std::filesystem::path&, std::filesystem::file_type)>& visit);

// Flushes every file and folder of the tree to the disk.
tenvora::Result<void> sync_tree(const std::filesystem::path& folder);

// Flushes a folder's own entries, so that a rename inside it is kept. A file system that has no
// such flush is let be.
tenvora::Result<void> sync_folder(const std::filesystem::path& folder);

}  // namespace fw::updater
