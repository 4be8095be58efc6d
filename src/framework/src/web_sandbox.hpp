#pragma once

#include <webkit2/webkit2.h>

namespace fw::detail {

// Turns WebKit's sandbox on for the context's web processes where it can run; elsewhere one line
// says the window runs without it. Before the context's first web process.
void enable_web_sandbox(WebKitWebContext* context);

}  // namespace fw::detail
