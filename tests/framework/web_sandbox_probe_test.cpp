#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "../support/temp_dir.hpp"
#include "web_sandbox_probe.hpp"

namespace {

using fw::detail::SandboxPrograms;
using fw::detail::web_sandbox_unavailable;

// Where the sandbox cannot run the window goes on without it, and the reason is told: a program
// missing, or a bubblewrap that cannot make its namespaces (here a stand-in that fails as it
// does then).
TEST(WebSandboxProbe, SaysWhyTheSandboxCannotRun) {
  test_support::TempDir dir;
  const auto script = [&](const char* name, const char* body) {
    const auto path = dir.path / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  };
  const std::string proxy = script("xdg-dbus-proxy", "exit 0");
  const std::string refusing =
      script("bwrap-refused", "echo 'bwrap: No permissions to create new namespace' >&2; exit 1");
  const std::string working = script("bwrap-working", "exit 0");
  const std::string missing = (dir.path / "missing").string();
  struct Case {
    const char* what;
    SandboxPrograms programs;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"both there and working", {working, proxy}, std::nullopt},
      {"no proxy", {working, missing}, "xdg-dbus-proxy is not installed (" + missing + ")"},
      {"no bubblewrap", {missing, proxy}, "bubblewrap is not installed (" + missing + ")"},
      {"no namespaces",
       {refusing, proxy},
       "bubblewrap cannot make its namespaces here (unprivileged user namespaces may be off)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(web_sandbox_unavailable(c.programs), c.reason);
  }
}

}  // namespace
