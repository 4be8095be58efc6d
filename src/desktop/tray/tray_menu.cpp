/*
 * Relabels the tray's menu for a locale and carries out the clicks made in it. Labels are matched
 * to items by position, while clicks are matched by id, so a change of language does not affect
 * them.
 */
#include "desktop/main_window.hpp"
#include "desktop/tray.hpp"

namespace tenvora_desktop {

tenvora::Result<void> set_tray_locale(const TrayMenuItems& items, const std::string& locale) {
  const TrayLabels labels = tray_labels(locale);
  struct Step {
    const std::string* text;
    const char* failure;
  };
  // The steps point into labels, which must outlive the loop.
  const Step steps[] = {
      {&labels.open, "could not localize tray Open item: "},
      {&labels.settings, "could not localize tray Settings item: "},
      {&labels.quit, "could not localize tray Quit item: "},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    if (i >= items.items.size())
      return tenvora::fail(std::string(steps[i].failure) + "missing item");
    auto done = items.items[i]->set_text(*steps[i].text);
    // Nothing is rolled back: if settings fails, open already has the new language and quit still
    // the old.
    if (!done) return tenvora::fail(steps[i].failure + done.error());
  }
  return {};
}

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
