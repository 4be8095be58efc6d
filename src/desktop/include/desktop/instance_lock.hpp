#pragma once

#include <filesystem>

#include <platform/process.hpp>
#include <tenvora/result.hpp>

namespace tenvora_desktop {

// The state folder's lock, held while the descriptor is open (the process's life; not passed to
// children, and let go by an exec, so a restart takes it again). Two shells on one state folder
// would share remote.json and the agent server's log; the session bus keeps a second one out
// only where there is a bus. Missing folders are made owner-only. Held elsewhere: kind Busy.
tenvora::Result<platform::Fd> lock_state_folder(const std::filesystem::path& dir);

}  // namespace tenvora_desktop
