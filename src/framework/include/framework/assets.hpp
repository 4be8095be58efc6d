#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// One file of the page build: its absolute path key ("/index.html") and its brotli stream.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

// The compiled-in table of page files; generated at build time.
struct AssetTable {
  std::span<const AssetEntry> entries;              // sorted by key
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" per script file
};

// Answers the scheme handler: decompresses on every request, caches nothing.
class AssetProvider {
 public:
  explicit AssetProvider(AssetTable table) : table_(table) {}

  // Exact key lookup; a key without a leading "/" is taken from the root.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  std::span<const AssetEntry> entries() const { return table_.entries; }
  std::span<const std::string_view> script_hashes() const { return table_.script_hashes; }

 private:
  AssetTable table_;
};

// Decompresses one complete brotli stream through 4 KiB buffers; nothing when it is corrupt.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

// Content type for a served path, by extension.
std::string_view content_type_for(std::string_view path);

}  // namespace fw
