/*
 * Builds the status item: a menu widget for each entry, an indicator that shows the menu, and an
 * icon written to disk because the indicator finds icons by name in a folder. A click travels from
 * the widget's activate signal, through the id stored on the widget, to the on_menu_event
 * callback. The returned items follow the order of the entries and let the caller read and change
 * labels later.
 */
#include "gtk_tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <optional>
#include <string>

#include "framework/tray_icon_file.hpp"

namespace fw::detail {

namespace {

class GtkMenuEntry final : public MenuItem {
 public:
  // The item is borrowed from the menu that holds it; no reference is taken here.
  GtkMenuEntry(std::string id, GtkMenuItem* item) : id_(std::move(id)), item_(item) {}
  const std::string& id() const override { return id_; }
  tenvora::Result<void> set_text(const std::string& text) override {
    if (!GTK_IS_MENU_ITEM(item_)) return tenvora::fail("menu item is gone");
    gtk_menu_item_set_label(item_, text.c_str());
    return {};
  }
  std::string text() const override {
    const char* label = gtk_menu_item_get_label(item_);
    return label ? label : "";
  }

 private:
  std::string id_;
  GtkMenuItem* item_;
};

struct TrayHandlers {
  std::function<void(const std::string&)> on_menu_event;
};

// Symbolic icons are tinted by the panel, as a template image is by the menu bar. Answers the
// folder holding the icon file, or nothing when it could not be written.
std::optional<std::string> write_icon(const std::string& identifier, const Icon& icon,
                                      const std::string& name) {
  // Four bytes a pixel: 22 by 22 needs 1936, and any other size yields no icon.
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width * icon.height * 4)) return {};
  g_autoptr(GError) error = nullptr;
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                               icon.height, icon.width * 4, nullptr, nullptr);
  gchar* png = nullptr;
  gsize size = 0;
  const bool encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", &error, nullptr);
  // The pixbuf only borrowed the pixels of icon; png is a buffer of its own and outlives it.
  g_object_unref(pixbuf);
  if (!encoded) return {};
  const auto folder = tray_icon_folder(identifier);
  auto stored = store_tray_icon(
      folder, name,
      std::span(reinterpret_cast<const std::uint8_t*>(png), static_cast<std::size_t>(size)));
  // Freed after the store, as the span above views this buffer rather than copying it.
  g_free(png);
  if (!stored) return {};
  return folder.string();
}

}  // namespace

tenvora::Result<std::vector<std::shared_ptr<MenuItem>>> create_indicator(
    const std::string& identifier, TrayOptions options, std::vector<MenuEntry> entries) {
  GtkWidget* menu = gtk_menu_new();
  if (!menu) return tenvora::fail("could not create the menu");
  auto* handlers = new TrayHandlers{std::move(options.on_menu_event)};  // lives with the process
  std::vector<std::shared_ptr<MenuItem>> items;
  for (const auto& entry : entries) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    if (!item) return tenvora::fail("could not create the menu item " + entry.id);
    // The widget owns this copy of the id and frees it with itself, so the click handler does not
    // depend on entries, which ends with this call.
    g_object_set_data_full(G_OBJECT(item), "entry-id", g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                       const char* id =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(self), "entry-id"));
                       auto* h = static_cast<TrayHandlers*>(data);
                       if (h->on_menu_event && id) h->on_menu_event(id);
                     }),
                     handlers);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
    items.push_back(std::make_shared<GtkMenuEntry>(entry.id, GTK_MENU_ITEM(item)));
  }

  AppIndicator* indicator = app_indicator_new((identifier + ".tray").c_str(), "",
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return tenvora::fail("could not create the status item");
  // One name serves as both file name and icon name, so the two uses below must agree; the suffix
  // marks the icon as symbolic.
  const std::string icon_name = options.icon_is_template ? "tenvora-tray-symbolic" : "tenvora-tray";
  // An icon that cannot be written is no failure: the item is still set up with its title and
  // menu.
  if (const auto icon_dir = write_icon(identifier, options.icon, icon_name)) {
    app_indicator_set_icon_theme_path(indicator, icon_dir->c_str());
    app_indicator_set_icon_full(indicator, icon_name.c_str(), options.tooltip.c_str());
  }
  app_indicator_set_title(indicator, options.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return items;
}

}  // namespace fw::detail
