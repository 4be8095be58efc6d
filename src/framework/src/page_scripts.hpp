#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace fw::detail {

// Puts the bridge bound to `bridge_key` and then the application's script in place of what the
// content manager held: top frame, document start, and only on the application's own pages, so a
// document of any other origin never learns the key or the agent server's token.
void install_page_scripts(WebKitUserContentManager* content, const std::string& scheme,
                          const std::string& bridge_key, const std::string& init_script);

}  // namespace fw::detail
