/*
 * Holds the table of plugin commands open to the main window's pages and flattens it into the
 * grant that the context's command authority is built from. Each row pairs a plugin name with its
 * commands, and one loop joins the two into a full command string. The table is the sole source of
 * the grant, so opening or closing a command to the pages means editing a row.
 */
#include <array>
#include <string_view>

#include "config/app_config.hpp"

namespace tenvora_config {

namespace {

struct NamespaceGrant {
  std::string_view name;
  // The list only refers to its array. The array lives as long as the table because each row is
  // initialised in place, so rows should not be built from temporary lists elsewhere.
  std::initializer_list<std::string_view> commands;
};

// Granted to the main window's local pages. Not granted, among others: window start_dragging
// and every clipboard-manager, opener and updater command (the shell uses those itself).
const NamespaceGrant kGrant[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "framework_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",
      "available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "scene_identifier",
      "theme",
      "title",
      "hide",
      "show",
      "set_focus",
      "unminimize"}},
    {"autostart", {"disable", "enable", "is_enabled"}},
    {"dialog", {"message", "open", "save"}},
};

}  // namespace

fw::Grant main_window_grant() {
  fw::Grant grant{std::string(kMainWindowLabel), {}};
  // The row event with the command listen becomes plugin:event|listen. The plugin name keeps equal
  // commands apart: is_enabled under menu, window and autostart gives three entries. Names are not
  // checked here, so a misspelt one goes into the grant as written.
  for (const auto& ns : kGrant)
    for (auto command : ns.commands)
      grant.commands.insert("plugin:" + std::string(ns.name) + "|" + std::string(command));
  return grant;
}

}  // namespace tenvora_config
