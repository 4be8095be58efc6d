/*
 * Claims a state folder for one process by an flock on a file inside it, and tells a folder
 * already in use (Busy) from other failures.
 */
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <tenvora/owner_only_dirs.hpp>

#include "desktop/instance_lock.hpp"

namespace tenvora_desktop {

tenvora::Result<platform::Fd> lock_state_folder(const std::filesystem::path& dir) {
  const auto failed = [&](const std::string& why) {
    return tenvora::fail("could not lock the state folder " + dir.string() + ": " + why);
  };
  if (const auto made = tenvora::owner_only_folder(dir)) return failed(made.message());
  // Close-on-exec keeps a started program from inheriting the descriptor, and with it the lock.
  platform::Fd file(
      ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) return failed(std::strerror(errno));
  while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      return tenvora::fail(tenvora::ErrorKind::Busy,
                           "another Tenvora is running with the state folder " + dir.string());
    return failed(std::strerror(errno));
  }
  // The lock lasts as long as this open file, so the caller must keep the returned descriptor.
  return file;
}

}  // namespace tenvora_desktop
