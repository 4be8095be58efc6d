#include "framework/tray_icon_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <platform/process.hpp>
#include <system_error>
#include <tenvora/text_file.hpp>
#include <vector>

namespace fw {

namespace fs = std::filesystem;

namespace {

bool holds(const fs::path& file, std::span<const std::uint8_t> bytes) {
  const auto current = tenvora::read_file(file);
  return current && current->size() == bytes.size() &&
         std::memcmp(current->data(), bytes.data(), bytes.size()) == 0;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// The hidden name a partial icon file takes, followed by its writer's pid.
std::string partial_prefix(std::string_view name) {
  return std::string(".").append(name).append(".png.");
}

// Where unnamed files are not to be had, a process killed while writing leaves its named one.
void remove_abandoned(const fs::path& folder, std::string_view name) {
  const std::string prefix = partial_prefix(name);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    if (!file.starts_with(prefix)) continue;
    const std::string pid = file.substr(prefix.size());
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // A writer still alive (another session's instance) keeps its file.
    if (::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH)
      fs::remove(entry.path(), ec);
  }
}

tenvora::Error failed(const std::string& what, int error) {
  return tenvora::fail(what + ": " + std::generic_category().message(error));
}

}  // namespace

fs::path tray_icon_folder(std::string_view identifier) {
  return fs::path(g_get_user_runtime_dir()) / std::string(identifier);
}

tenvora::Result<fs::path> store_tray_icon(const fs::path& folder, std::string_view name,
                                          std::span<const std::uint8_t> png) {
  const fs::path target = folder / (std::string(name) + ".png");
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return failed("could not create " + folder.string(), errno);
  remove_abandoned(folder, name);
  if (holds(target, png)) return target;

  // An unnamed file vanishes by itself if the process dies while writing it; it gets a name
  // only once complete, and that name is at once moved over the icon. File systems without
  // unnamed files get a named one.
  const std::string where = "could not write the menu-bar icon in " + folder.string();
  const fs::path partial = folder / (partial_prefix(name) + std::to_string(::getpid()));
  platform::Fd file(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
  const bool unnamed = file.valid();
  if (!unnamed)
    file = platform::Fd(::open(partial.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644));
  if (!file.valid()) return failed(where, errno);
  if (!write_all(file.get(), png)) {
    const int error = errno;
    if (!unnamed) ::unlink(partial.c_str());
    return failed(where, error);
  }
  if (unnamed) {
    const std::string proc_path = "/proc/self/fd/" + std::to_string(file.get());
    ::unlink(partial.c_str());
    if (::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, partial.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return failed(where, errno);
  }
  if (::rename(partial.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(partial.c_str());
    return failed("could not replace " + target.string(), error);
  }
  return target;
}

}  // namespace fw
