#pragma once

#include <optional>
#include <string>

namespace fw::detail {

// The programs WebKit's web-process sandbox runs, where this system's WebKit looks for them.
struct SandboxPrograms {
  std::string bwrap = "/usr/bin/bwrap";
  std::string dbus_proxy = "/usr/bin/xdg-dbus-proxy";
};

// Why WebKit's web-process sandbox cannot run here, or nothing when it can: bubblewrap must be
// able to make its namespaces (a user namespace unless the shell may make the others itself) and
// xdg-dbus-proxy must be there to hand the web process its share of the buses. WebKit ends the
// whole application when it cannot start a sandboxed web process, so this is asked first.
std::optional<std::string> web_sandbox_unavailable(const SandboxPrograms& programs = {});

}  // namespace fw::detail
