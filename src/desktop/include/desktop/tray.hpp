#pragma once

#include <memory>
#include <string>
#include <vector>

#include <framework/app.hpp>
#include <tenvora/result.hpp>

namespace tenvora_desktop {

struct TrayLabels {
  std::string open;
  std::string settings;
  std::string quit;
};

TrayLabels tray_labels(const std::string& locale);

// The three menu-bar entries, in the order open, settings, quit.
struct TrayMenuItems {
  std::vector<std::shared_ptr<fw::MenuItem>> items;
};

tenvora::Result<void> set_tray_locale(const TrayMenuItems& items, const std::string& locale);

// Builds the menu-bar item with English labels and registers TrayMenuItems.
tenvora::Result<void> create_tray(fw::App& app);

void on_tray_menu_event(fw::App& app, const std::string& id);

inline constexpr const char* kOpenSettingsScript =
    "window.dispatchEvent(new CustomEvent('fennimor:open-settings'))";

}  // namespace tenvora_desktop
