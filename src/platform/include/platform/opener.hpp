#pragma once

#include <string>

#include <tenvora/result.hpp>

namespace platform {

// Hands the text to the desktop's default handler (xdg-open) in a session of its own, with no
// standard streams; never waited for, reaped in the background. The error is the system's text.
tenvora::Result<void> open_with_default_handler(const std::string& target);

}  // namespace platform
