#include "framework/updater/install.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tenvora/hex.hpp>

#include "framework/updater/archive.hpp"

namespace fw::updater {

namespace fs = std::filesystem;

namespace {

// Removes the folder when dropped, unless released.
class FolderGuard {
 public:
  explicit FolderGuard(fs::path path) : path_(std::move(path)) {}
  ~FolderGuard() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;

 private:
  fs::path path_;
};

tenvora::Result<fs::path> new_folder_beside(const fs::path& app_folder) {
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) != 1) return tenvora::fail("could not name a new folder");
  fs::path folder = app_folder.parent_path() / ("." + app_folder.filename().string() + ".update-" +
                                                tenvora::lower_hex(random));
  std::error_code ec;
  if (!fs::create_directory(folder, ec) || ec)
    return tenvora::fail("could not create the folder for the update: " + ec.message());
  fs::permissions(folder, fs::status(app_folder).permissions(), ec);
  return folder;
}

}  // namespace

tenvora::Result<void> install_archive(std::span<const std::uint8_t> archive,
                                      const fs::path& app_folder, const fs::path& program) {
  std::error_code ec;
  if (!fs::is_directory(app_folder, ec))
    return tenvora::fail("the application folder does not exist: " + app_folder.string());
  auto folder = new_folder_beside(app_folder);
  if (!folder) return std::move(folder).take_error();
  // Whatever happens, what stays beside the application afterwards is removed: the new folder on
  // failure, the old version after the swap.
  FolderGuard cleanup(*folder);

  if (auto extracted = extract_tar_gz(archive, *folder); !extracted) return extracted;
  const auto status = fs::symlink_status(*folder / program, ec);
  if (ec || !fs::is_regular_file(status) ||
      (status.permissions() & fs::perms::owner_exec) == fs::perms::none)
    return tenvora::fail("the update archive does not contain the application");

  if (::renameat2(AT_FDCWD, folder->c_str(), AT_FDCWD, app_folder.c_str(), RENAME_EXCHANGE) != 0)
    return tenvora::fail(std::string("the application folder could not be replaced: ") +
                         std::strerror(errno));
  return {};
}

}  // namespace fw::updater
