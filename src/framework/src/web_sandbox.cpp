#include "web_sandbox.hpp"

#include <cstdio>

#include "web_sandbox_probe.hpp"

namespace fw::detail {

void enable_web_sandbox(WebKitWebContext* context) {
  if (const auto why = web_sandbox_unavailable()) {
    std::fprintf(stderr, "[tenvora] the window's web process runs without WebKit's sandbox: %s\n",
                 why->c_str());
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace fw::detail
