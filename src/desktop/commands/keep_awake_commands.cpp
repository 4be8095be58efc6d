/*
 * Lets the page read and switch keep-awake through the registered KeepAwake state. Both commands
 * run at once, and a missing state or argument is returned as the error.
 */
#include "desktop/keep_awake.hpp"
#include "desktop/shell_commands.hpp"

namespace tenvora_desktop {

namespace {

using Answer = tenvora::Result<fw::Json>;

Answer get_keep_awake_command(const CommandInputs& in) {
  auto state = in.state<KeepAwake>();
  if (!state) return std::move(state).take_error();
  return fw::Json(get_keep_awake(**state));
}

Answer set_keep_awake_command(const CommandInputs& in) {
  auto state = in.state<KeepAwake>();
  if (!state) return std::move(state).take_error();
  auto enabled = in.arg_bool("enabled");
  if (!enabled) return std::move(enabled).take_error();
  // The answer is the outcome, not the request: asking for true gives false when the helper does
  // not start.
  return fw::Json(set_keep_awake(**state, *enabled));
}

}  // namespace

std::vector<CommandSpec> keep_awake_commands() {
  return {
      {"get_keep_awake", Mode::AtOnce, SyncBody(get_keep_awake_command)},
      {"set_keep_awake", Mode::AtOnce, SyncBody(set_keep_awake_command)},
  };
}

}  // namespace tenvora_desktop
