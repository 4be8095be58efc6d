/*
 * Maps a tray menu id to its action; settings shows the window before running its script there,
 * and unknown ids do nothing.
 */
#include "desktop/main_window.hpp"
#include "desktop/tray.hpp"

namespace tenvora_desktop {

void on_tray_menu_event(fw::App& app, const std::string& id) {
  if (id == "open") {
    show_main(app);
  } else if (id == "settings") {
    show_main(app);
    if (fw::Window* window = app.window(kMainWindowLabel)) window->eval(kOpenSettingsScript);
  } else if (id == "quit") {
    app.exit(0);
  }
}

}  // namespace tenvora_desktop
