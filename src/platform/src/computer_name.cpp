/*
 * Runs hostnamectl through run_to_completion and returns its output untrimmed, so empty output
 * gives an empty string, not nothing.
 */
#include "platform/computer_name.hpp"

#include <glib.h>

#include "platform/process.hpp"

namespace platform {

std::optional<std::string> query_computer_name(std::chrono::milliseconds limit) {
  auto finished = run_to_completion("hostnamectl", {"--pretty"}, limit);
  if (!finished || finished->exit_status != 0) return std::nullopt;
  // With an explicit length, GLib also refuses text holding a zero byte.
  if (!g_utf8_validate(finished->output.data(), static_cast<gssize>(finished->output.size()),
                       nullptr))
    return std::nullopt;
  return finished->output;
}

}  // namespace platform
