#include "framework/updater/install.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tenvora/hex.hpp>

#include "folder_tree.hpp"
#include "framework/updater/archive.hpp"
#include "framework/updater/leftovers.hpp"
#include "framework/updater/own_folder.hpp"
#include "install_lock.hpp"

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
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

tenvora::Result<std::string> random_hex() {
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) != 1) return tenvora::fail("could not name a new folder");
  return tenvora::lower_hex(random);
}

tenvora::Result<fs::path> new_folder_beside(const fs::path& app_folder, std::string_view random) {
  fs::path folder = app_folder.parent_path() /
                    leftover_name(Leftover::Unpacked, app_folder.filename().string(), random);
  std::error_code ec;
  if (!fs::create_directory(folder, ec) || ec)
    return tenvora::fail("could not create the folder for the update: " + ec.message());
  fs::permissions(folder, fs::status(app_folder).permissions(), ec);
  return folder;
}

// The unpacked release, made ready to be the application folder.
tenvora::Result<void> prepare(std::span<const std::uint8_t> archive, const fs::path& folder,
                              const fs::path& program) {
  if (auto extracted = extract_tar_gz(archive, folder); !extracted) return extracted;
  std::error_code ec;
  const auto status = fs::symlink_status(folder / program, ec);
  if (ec || !fs::is_regular_file(status) ||
      (status.permissions() & fs::perms::owner_exec) == fs::perms::none)
    return tenvora::fail("the update archive does not contain the application");
  if (auto listed = write_release_list(folder); !listed) return listed;
  // On the disk before the swap: a crash after it must find the new version whole.
  return sync_tree(folder);
}

}  // namespace

std::mutex& install_lock() {
  static std::mutex lock;
  return lock;
}

tenvora::Result<void> install_archive(std::span<const std::uint8_t> archive,
                                      const fs::path& app_folder, const fs::path& program) {
  std::lock_guard lock(install_lock());
  std::error_code ec;
  if (!fs::is_directory(app_folder, ec))
    return tenvora::fail("the application folder does not exist: " + app_folder.string());
  if (auto own = check_own_folder(app_folder); !own) return own;
  auto random = random_hex();
  if (!random) return std::move(random).take_error();
  auto folder = new_folder_beside(app_folder, *random);
  if (!folder) return std::move(folder).take_error();
  // On failure the new folder goes; the installed one was not touched.
  FolderGuard cleanup(*folder);
  if (auto prepared = prepare(archive, *folder, program); !prepared) return prepared;

  if (::renameat2(AT_FDCWD, folder->c_str(), AT_FDCWD, app_folder.c_str(), RENAME_EXCHANGE) != 0)
    return tenvora::fail(std::string("the application folder could not be replaced: ") +
                         std::strerror(errno));
  cleanup.release();
  // The previous version waits beside until the new one has started (sweep_leftovers). Should
  // this rename fail, it waits under the unpacked name, which the sweep takes the same way.
  const fs::path parent = app_folder.parent_path();
  fs::rename(*folder,
             parent / leftover_name(Leftover::Previous, app_folder.filename().string(), *random),
             ec);
  // The swap is made; a failed flush of the renames leaves nothing to undo.
  (void)sync_folder(parent);
  return {};
}

}  // namespace fw::updater
