/*
 * Finds out whether WebKit's sandbox can start: checks that both programs are executable, then
 * runs bubblewrap once, and returns the first obstacle as text.
 */
#include "web_sandbox_probe.hpp"

#include <unistd.h>

#include <chrono>
#include <vector>

#include <platform/process.hpp>

namespace fw::detail {

namespace {
using namespace std::chrono_literals;

// Every namespace the web process is put in, and the file system read-only, as WebKit asks.
const std::vector<std::string> kProbe = {
    "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "true"};
constexpr auto kProbeLimit = 5s;
}  // namespace

std::optional<std::string> web_sandbox_unavailable(const SandboxPrograms& programs) {
  if (::access(programs.dbus_proxy.c_str(), X_OK) != 0)
    return "xdg-dbus-proxy is not installed (" + programs.dbus_proxy + ")";
  if (::access(programs.bwrap.c_str(), X_OK) != 0)
    return "bubblewrap is not installed (" + programs.bwrap + ")";
  // An executable bubblewrap may still be denied its namespaces, so `true` is run inside them;
  // exit status 0 shows they were made.
  auto probe = platform::run_to_completion(programs.bwrap, kProbe, kProbeLimit);
  // No exit status to judge here, unlike a run that ended nonzero.
  if (!probe) return "bubblewrap could not run: " + probe.error();
  if (probe->exit_status != 0)
    return "bubblewrap cannot make its namespaces here (unprivileged user namespaces may be off)";
  return std::nullopt;
}

}  // namespace fw::detail
