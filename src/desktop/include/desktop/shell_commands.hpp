#pragma once

#include "desktop/commands.hpp"

namespace tenvora_desktop {

// The folder picker as a task that waits without holding a runtime thread.
boost::asio::awaitable<tenvora::Result<fw::Json>> pick_folder(const CommandInputs& in);

// The keep-awake, launch-at-login, external-link, window-drag and quit commands.
std::vector<CommandSpec> keep_awake_commands();
std::vector<CommandSpec> system_commands();

}  // namespace tenvora_desktop
