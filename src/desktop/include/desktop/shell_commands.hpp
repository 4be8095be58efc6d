#pragma once

#include <string_view>

#include <tenvora/result.hpp>

#include "desktop/commands.hpp"

namespace tenvora_desktop {

// Whether the page may hand this link to the system: an https link with a host or a mailto
// link with an address; otherwise one of the two refusal texts.
tenvora::Result<void> check_external_url(std::string_view text);

// The folder picker as a task that waits without holding a runtime thread.
boost::asio::awaitable<tenvora::Result<fw::Json>> pick_folder(const CommandInputs& in);

// The keep-awake, launch-at-login, external-link, window-drag and quit commands.
std::vector<CommandSpec> keep_awake_commands();
std::vector<CommandSpec> system_commands();

}  // namespace tenvora_desktop
