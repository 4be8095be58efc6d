#pragma once

#include <memory>
#include <string>
#include <vector>

#include <framework/app.hpp>
#include <tenvora/result.hpp>

// The menu-bar item: built with its three entries, the words on them, and what each does.
namespace tenvora_desktop {

// The words of the three entries, in the order open, settings, quit.
struct TrayLabels {
  std::string open;
  std::string settings;
  std::string quit;
};

// What the entries say until the page hands over the words of its language.
inline const TrayLabels kDefaultTrayLabels{"Open Tenvora", "Settings", "Quit"};

// The three menu-bar entries, in the order open, settings, quit.
struct TrayMenuItems {
  std::vector<std::shared_ptr<fw::MenuItem>> items;
};

// Entry by entry; the first entry that cannot take its label stops the rest, with a text naming it.
tenvora::Result<void> relabel_tray(const TrayMenuItems& items, const TrayLabels& labels);

// Builds the menu-bar item with the default labels and registers TrayMenuItems.
tenvora::Result<void> create_tray(fw::App& app);

void on_tray_menu_event(fw::App& app, const std::string& id);

inline constexpr const char* kOpenSettingsScript =
    "window.dispatchEvent(new CustomEvent('fennimor:open-settings'))";

}  // namespace tenvora_desktop
