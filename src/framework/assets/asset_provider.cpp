/*
 * Finds an asset by binary search, so the table must be sorted by key, and returns its
 * decompressed bytes.
 */
#include <algorithm>
#include <string>

#include "framework/assets.hpp"

namespace fw {

std::optional<std::vector<std::uint8_t>> AssetProvider::get(std::string_view key) const {
  // Declared outside the branch because key may view it until the search ends.
  std::string rooted;
  if (!key.starts_with('/')) {
    rooted.append("/").append(key);
    key = rooted;
  }
  const auto found = std::ranges::lower_bound(table_.entries, key, {}, &AssetEntry::key);
  if (found == table_.entries.end() || found->key != key) return std::nullopt;
  return brotli_decompress(found->compressed);
}

}  // namespace fw
