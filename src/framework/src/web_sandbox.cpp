#include "web_sandbox.hpp"

#include <cstdio>

#include <tenvora/test_switch.hpp>

#include "web_sandbox_probe.hpp"

namespace fw::detail {

void enable_web_sandbox(WebKitWebContext* context) {
  SandboxPrograms programs;
  // Test builds may name a bubblewrap that cannot run, to show the window without the sandbox.
  if (auto bwrap = tenvora::test_switch("TENVORA_TEST_SANDBOX_BWRAP")) programs.bwrap = *bwrap;
  if (const auto why = web_sandbox_unavailable(programs)) {
    std::fprintf(stderr, "[tenvora] the window's web process runs without WebKit's sandbox: %s\n",
                 why->c_str());
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace fw::detail
