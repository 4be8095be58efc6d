/*
 * Writes a set of labels onto the tray's items by position, stopping at the first failure.
 */
#include "desktop/tray.hpp"

namespace tenvora_desktop {

tenvora::Result<void> relabel_tray(const TrayMenuItems& items, const TrayLabels& labels) {
  struct Step {
    const std::string* text;
    const char* failure;
  };
  const Step steps[] = {
      {&labels.open, "could not localize tray Open item: "},
      {&labels.settings, "could not localize tray Settings item: "},
      {&labels.quit, "could not localize tray Quit item: "},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    // Earlier items keep their new text: with two items, open and settings are renamed before quit
    // fails as missing.
    if (i >= items.items.size())
      return tenvora::fail(std::string(steps[i].failure) + "missing item");
    auto done = items.items[i]->set_text(*steps[i].text);
    if (!done) return tenvora::fail(steps[i].failure + done.error());
  }
  return {};
}

}  // namespace tenvora_desktop
