#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The file this process was started from, as the kernel names it now; nothing when it cannot
// be read.
std::optional<std::filesystem::path> running_program();

}  // namespace platform
