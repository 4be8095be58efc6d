#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace asset_gen {

struct BuildFile {
  std::string key;  // "/assets/app.js": absolute, forward slashes
  std::filesystem::path path;
};

// Every regular file below `root`, sorted bytewise by key; throws when `root` is no folder.
std::vector<BuildFile> list_build_files(const std::filesystem::path& root);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

}  // namespace asset_gen
