#include "secret_clipboard.hpp"

#include <gtk/gtk.h>

#include <algorithm>

#include "framework/main_thread.hpp"

namespace fw::detail {

namespace {

constexpr guint kText = 0;
constexpr guint kPasswordHint = 1;
// Read by KDE's clipboard and others that follow it: "secret" keeps the text out of their history.
constexpr const char* kPasswordHintTarget = "x-kde-passwordManagerHint";

// What the clipboard serves, until another owner takes it or the hold clears it.
struct Offered {
  std::string text;
  bool ours = true;

  ~Offered() { std::fill(text.begin(), text.end(), '\0'); }
};

void serve(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto& offered = **static_cast<std::shared_ptr<Offered>*>(data);
  if (info == kPasswordHint) {
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>("secret"), 6);
    return;
  }
  gtk_selection_data_set_text(selection, offered.text.c_str(),
                              static_cast<gint>(offered.text.size()));
}

// Called when another owner takes the clipboard, or when the hold clears it.
void let_go(GtkClipboard*, gpointer data) {
  auto* offered = static_cast<std::shared_ptr<Offered>*>(data);
  (*offered)->ours = false;
  std::fill((*offered)->text.begin(), (*offered)->text.end(), '\0');
  delete offered;
}

class SecretHold final : public ClipboardHold {
 public:
  explicit SecretHold(std::shared_ptr<Offered> offered) : offered_(std::move(offered)) {}
  ~SecretHold() override {
    run_on_main([offered = std::move(offered_)] {
      if (!offered->ours) return;  // something else was copied since
      if (GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD))
        gtk_clipboard_clear(clipboard);
    });
  }

 private:
  std::shared_ptr<Offered> offered_;
};

}  // namespace

tenvora::Result<std::shared_ptr<ClipboardHold>> hold_secret_on_clipboard(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return tenvora::fail("no clipboard is available");
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, kText);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kPasswordHintTarget), 0, kPasswordHint);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  auto offered = std::make_shared<Offered>(Offered{text});
  auto* handed = new std::shared_ptr<Offered>(offered);
  const gboolean set = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                                   serve, let_go, handed);
  gtk_target_table_free(targets, count);
  if (!set) {
    delete handed;
    return tenvora::fail("could not take the clipboard");
  }
  return std::shared_ptr<ClipboardHold>(std::make_shared<SecretHold>(std::move(offered)));
}

}  // namespace fw::detail
