#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <framework/assets.hpp>
#include <tenvora/build_paths.hpp>

namespace assets_test {

inline const std::filesystem::path kFixture = build_paths::asset_fixture();

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stored stream of one fixture file; empty when absent, which the size checks reject.
inline std::span<const std::uint8_t> stored(const fw::AssetTable& table, std::string_view key) {
  for (const auto& entry : table.entries) {
    if (entry.key == key) return entry.compressed;
  }
  return {};
}

}  // namespace assets_test
