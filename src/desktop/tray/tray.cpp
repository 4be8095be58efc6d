/*
 * Builds the tray icon and its menu, sends menu clicks to on_tray_menu_event, and keeps the menu
 * items in the app's state so that they can be relabelled later.
 */
#include "desktop/tray.hpp"

#include <cstdint>
#include <span>

#include "desktop/main_window.hpp"

extern "C" const std::uint8_t tenvora_tray_icon_rgba[];
extern "C" const std::uint8_t tenvora_tray_icon_rgba_end[];

namespace tenvora_desktop {

tenvora::Result<void> create_tray(fw::App& app) {
  const TrayLabels& labels = kDefaultTrayLabels;
  fw::TrayOptions options;
  options.tooltip = "Tenvora";
  // The icon's byte count is the distance between the two linked symbols.
  options.icon = {44, 44,
                  std::span<const std::uint8_t>(
                      tenvora_tray_icon_rgba, static_cast<std::size_t>(tenvora_tray_icon_rgba_end -
                                                                       tenvora_tray_icon_rgba))};
  options.icon_is_template = true;
  options.on_menu_event = [&app](const std::string& id) { on_tray_menu_event(app, id); };
  // Keep the order open, settings, quit: relabelling finds the items by position, not by id.
  auto items = app.create_tray(
      std::move(options),
      {{"open", labels.open}, {"settings", labels.settings}, {"quit", labels.quit}});
  if (!items) return std::move(items).take_error();
  app.state().manage(std::make_shared<TrayMenuItems>(TrayMenuItems{std::move(*items)}));
  return {};
}

}  // namespace tenvora_desktop
