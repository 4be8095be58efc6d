#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace asset_gen {

struct StoredEntry {
  std::string key;
  std::size_t offset;  // into the blob file
  std::size_t size;
};

// The header declaring `tenvora_assets::asset_table()`.
std::string table_header();

// The source defining the table over `entries` (sorted by key), whose streams lie back to back
// in `blob`, embedded with .incbin.
std::string table_source(const std::vector<StoredEntry>& entries,
                         const std::vector<std::string>& script_hashes,
                         const std::filesystem::path& blob, std::size_t blob_size);

}  // namespace asset_gen
