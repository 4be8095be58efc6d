#include "framework/updater/own_folder.hpp"

#include <iterator>
#include <vector>

#include <tenvora/text_file.hpp>
#include "folder_tree.hpp"
#include "framework/updater/release_list.hpp"

namespace fw::updater {

namespace fs = std::filesystem;

namespace {

// Far above any release's list; a larger file is not one.
constexpr std::uintmax_t kListLimit = 4 * 1024 * 1024;

tenvora::Error refused(std::string text) {
  return tenvora::fail(tenvora::ErrorKind::Refused, std::move(text));
}

tenvora::Result<ReleaseList> read_list(const fs::path& folder) {
  const auto file = folder / kReleaseListName;
  std::error_code ec;
  // A link could lend the folder another folder's list.
  if (!fs::is_regular_file(fs::symlink_status(file, ec)) || fs::file_size(file, ec) > kListLimit)
    return refused("the application folder has no list of the release's files");
  const auto text = tenvora::read_file(file);
  if (!text) return refused("the list of the release's files cannot be read");
  auto list = ReleaseList::read(*text);
  if (!list) return refused(list.error());
  return list;
}

}  // namespace

tenvora::Result<void> check_own_folder(const fs::path& folder) {
  auto list = read_list(folder);
  if (!list) return std::move(list).take_error();
  fs::path foreign;
  // Stops at the first stranger: a shared folder such as a home can be large.
  auto walked = each_entry(folder, [&](const fs::path& entry, fs::file_type) {
    if (entry == kReleaseListName || list->names(entry)) return true;
    foreign = entry;
    return false;
  });
  if (!walked) return refused(walked.error());
  if (!foreign.empty())
    return refused("the application folder holds what its release does not: " + foreign.string());
  return {};
}

tenvora::Result<void> write_release_list(const fs::path& folder) {
  std::vector<fs::path> entries;
  auto walked = each_entry(folder, [&](const fs::path& entry, fs::file_type) {
    if (entry != kReleaseListName) entries.push_back(entry);
    return true;
  });
  if (!walked) return walked;
  auto text = release_list_text(std::move(entries));
  if (!text) return std::move(text).take_error();
  const auto file = folder / kReleaseListName;
  const auto failed = [] {
    return tenvora::fail("could not write the list of the release's files");
  };
  // The archive may carry a list, or a link or a folder by that name: this one replaces it.
  std::error_code ec;
  fs::remove(file, ec);
  if (ec) return failed();
  if (!tenvora::write_file(file, *text, 0644)) return failed();
  return {};
}

}  // namespace fw::updater
