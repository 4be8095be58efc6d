#pragma once

#include <vector>

#include "desktop/commands.hpp"

namespace tenvora_desktop {

// The eight commands the remote service serves.
std::vector<CommandSpec> remote_commands();

}  // namespace tenvora_desktop
