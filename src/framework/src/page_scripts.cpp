#include "page_scripts.hpp"

#include "bridge_script.hpp"

namespace fw::detail {

void install_page_scripts(WebKitUserContentManager* content, const std::string& scheme,
                          const std::string& bridge_key, const std::string& init_script) {
  const std::string own_pages = scheme + "://localhost/*";
  const char* const allow[] = {own_pages.c_str(), nullptr};
  webkit_user_content_manager_remove_all_scripts(content);
  // The bridge first, then the application's own script: both before the page's scripts.
  const std::string bridge = bridge_script(bridge_key);
  for (const std::string* source : {&bridge, &init_script}) {
    if (source->empty()) continue;
    WebKitUserScript* script =
        webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
}

}  // namespace fw::detail
