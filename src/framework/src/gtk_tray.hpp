#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "framework/tray.hpp"

namespace fw::detail {

// The menu-bar item: an AppIndicator with a GtkMenu; lives until the process ends.
tenvora::Result<std::vector<std::shared_ptr<MenuItem>>> create_indicator(
    const std::string& identifier, TrayOptions options, std::vector<MenuEntry> entries);

}  // namespace fw::detail
