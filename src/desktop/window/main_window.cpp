/*
 * Creates the main window and decides how it is shown and closed. A close request hides it, so its
 * page stays and show_main can bring it back, whether from the tray or from a second launch.
 */
#include "desktop/main_window.hpp"

namespace tenvora_desktop {

tenvora::Result<void> create_main_window(fw::App& app, const std::string& init_script) {
  fw::WindowOptions options;
  options.label = kMainWindowLabel;
  options.page = "index.html";
  options.title = "Tenvora";
  options.width = 1360;
  options.height = 900;
  options.min_width = 980;
  options.min_height = 640;
  options.init_script = init_script;
  // The handlers keep a reference to the app, which must outlive the window.
  options.on_event = [&app](fw::WindowEvent event) { return on_main_window_event(app, event); };
  options.outside = outside_links();
  options.recovery = page_recovery();
  options.on_page_ended = [&app](const fw::PageEnd& end) { on_page_ended(app, end); };
  auto window = app.create_window(std::move(options));
  if (!window) return std::move(window).take_error();
  return {};
}

void show_main(fw::App& app) {
  fw::Window* window = app.window(kMainWindowLabel);
  if (!window) return;
  // A window can be minimized or hidden, so both are undone before it is given the focus.
  window->unminimize();
  window->show();
  window->focus();
}

bool on_main_window_event(fw::App& app, fw::WindowEvent event) {
  if (event != fw::WindowEvent::CloseRequested) return false;
  if (fw::Window* window = app.window(kMainWindowLabel)) window->hide();
  // True is returned for a close request even if no window was found to hide.
  return true;
}

void on_second_instance(fw::App& app, std::vector<std::string>, std::string) {
  show_main(app);
}

}  // namespace tenvora_desktop
