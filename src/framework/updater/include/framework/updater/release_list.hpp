#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tenvora/result.hpp>

namespace fw::updater {

// The file in an application folder that names every entry of the release installed there, one
// path relative to the folder per line. A release archive carries it, so that a folder the user
// unpacked it into can be told from a folder shared with other programs; each install writes
// it afresh from what it unpacked.
inline constexpr std::string_view kReleaseListName = ".release-files";

class ReleaseList {
 public:
  // Fails on a line that is not a path inside the folder.
  static tenvora::Result<ReleaseList> read(std::string_view text);

  // Whether the entry (relative to the folder) is one of the release's, or a folder above one.
  bool names(const std::filesystem::path& entry) const;

 private:
  std::set<std::filesystem::path> paths_;
};

// The list's text for these entries; fails on a name that one line cannot hold.
tenvora::Result<std::string> release_list_text(std::vector<std::filesystem::path> entries);

}  // namespace fw::updater
