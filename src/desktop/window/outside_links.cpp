#include <platform/opener.hpp>

#include "desktop/main_window.hpp"
#include "desktop/external_url.hpp"

namespace tenvora_desktop {

fw::OutsideLinks outside_links() {
  return {
      .accepts = [](std::string_view uri) { return check_external_url(uri).ok(); },
      // What the command would hand over. Nobody waits for an answer here; a missing opener
      // leaves the link unopened, as the command's caller would have been told.
      .open =
          [](const std::string& uri) {
            if (auto target = check_external_url(uri))
              (void)platform::open_with_default_handler(*target);
          },
  };
}

}  // namespace tenvora_desktop
