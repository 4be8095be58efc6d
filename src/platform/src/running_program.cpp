/*
 * Reads the /proc/self/exe link, whose text gains " (deleted)" once the running file is unlinked.
 */
#include "platform/running_program.hpp"

#include <system_error>

namespace platform {

std::optional<std::filesystem::path> running_program() {
  std::error_code ec;
  auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return program;
}

}  // namespace platform
