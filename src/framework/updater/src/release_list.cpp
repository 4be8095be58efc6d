#include "framework/updater/release_list.hpp"

#include <algorithm>

#include "framework/updater/archive.hpp"

namespace fw::updater {

namespace fs = std::filesystem;

tenvora::Result<ReleaseList> ReleaseList::read(std::string_view text) {
  ReleaseList list;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // "./", as tar lists the folder an archive was made from, is the folder itself.
    const bool the_folder = line.find_first_not_of("./") == std::string_view::npos &&
                            line.find("..") == std::string_view::npos;
    if (!the_folder) {
      auto path = contained_path(line);
      if (!path) return tenvora::fail("the list of the release's files is damaged");
      // A release's folders are its own even when the list names only what they hold.
      for (fs::path at = *path; !at.empty(); at = at.parent_path()) list.paths_.insert(at);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return list;
}

bool ReleaseList::names(const fs::path& entry) const {
  return paths_.contains(entry);
}

tenvora::Result<std::string> release_list_text(std::vector<fs::path> entries) {
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const auto& entry : entries) {
    const std::string name = entry.string();
    if (name.find('\n') != std::string::npos)
      return tenvora::fail("the update archive has an unsafe entry: " + name);
    text += name;
    text += '\n';
  }
  return text;
}

}  // namespace fw::updater
