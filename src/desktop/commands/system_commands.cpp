#include <platform/opener.hpp>

#include "desktop/external_url.hpp"
#include "desktop/shell_commands.hpp"

namespace tenvora_desktop {

namespace {

using Answer = tenvora::Result<fw::Json>;

// Errors of the launch-at-login service read as off.
bool autostart_on(const platform::Autostart& autostart) {
  auto on = autostart.is_enabled();
  return on && *on;
}

Answer get_autostart(const CommandInputs& in) {
  return fw::Json(autostart_on(in.app().autostart()));
}

Answer set_autostart(const CommandInputs& in) {
  const platform::Autostart autostart = in.app().autostart();
  auto enabled = in.arg_bool("enabled");
  if (!enabled) return std::move(enabled).take_error();
  // The answer is the state read afterwards, so a failed switch needs no report of its own.
  (void)(*enabled ? autostart.enable() : autostart.disable());
  return fw::Json(autostart_on(autostart));
}

Answer open_external_url(const CommandInputs& in) {
  auto url = in.arg_string("url");
  if (!url) return std::move(url).take_error();
  auto target = check_external_url(*url);
  if (!target) return std::move(target).take_error();
  if (auto opened = platform::open_with_default_handler(*target); !opened)
    return std::move(opened).take_error();
  return fw::Json(nullptr);
}

Answer start_window_drag(const CommandInputs& in) {
  fw::Window* window = in.app().window(in.window_label());
  return fw::Json(window != nullptr && window->start_drag());
}

// The error page's Quit: the exit road of the menu-bar item's Quit.
Answer quit_app(const CommandInputs& in) {
  in.app().exit(0);
  return fw::Json(nullptr);
}

}  // namespace

std::vector<CommandSpec> system_commands() {
  return {
      {"get_autostart", Mode::AtOnce, SyncBody(get_autostart)},
      {"set_autostart", Mode::AtOnce, SyncBody(set_autostart)},
      {"open_external_url", Mode::AtOnce, SyncBody(open_external_url)},
      {"start_window_drag", Mode::AtOnce, SyncBody(start_window_drag)},
      {"pick_folder", Mode::Task, AsyncBody(pick_folder)},
      {"quit_app", Mode::AtOnce, SyncBody(quit_app)},
  };
}

}  // namespace tenvora_desktop
