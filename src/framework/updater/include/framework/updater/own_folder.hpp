#pragma once

#include <filesystem>

#include <tenvora/result.hpp>

namespace fw::updater {

// Succeeds only when the folder holds its release list (release_list.hpp) and nothing the list
// does not name: the proof that replacing the folder, and removing the old one later, takes no
// other program's files with it. Fails with ErrorKind::Refused otherwise.
tenvora::Result<void> check_own_folder(const std::filesystem::path& folder);

// Writes the folder's release list from what it holds now.
tenvora::Result<void> write_release_list(const std::filesystem::path& folder);

}  // namespace fw::updater
