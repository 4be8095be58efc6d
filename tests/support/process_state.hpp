#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// The state letter /proc gives a process ('R', 'S', 'Z'…), or nothing once it is gone. Read with
// read(2): a file stream throws when the process ends between its open and its read.
inline std::optional<char> process_state(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  const ssize_t read = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (read <= 0) return std::nullopt;
  const std::string_view stat(buffer, static_cast<std::size_t>(read));
  // The name in parentheses may hold anything, so the state is found after the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos || close + 2 >= stat.size()) return std::nullopt;
  return stat[close + 2];
}

}  // namespace test_support
