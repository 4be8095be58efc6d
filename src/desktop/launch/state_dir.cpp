/*
 * Works out where the shell keeps its state, finds the agent server's program and builds the
 * ChildSpec the server is launched from. Environment variables come before the built-in places,
 * and one that is not valid UTF-8 counts as unset. The server's output goes to a log in the state
 * folder; when that cannot be opened, the launch goes on without redirecting it.
 */
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <platform/running_program.hpp>
#include <system_error>

#include <tenvora/owner_only_dirs.hpp>
#include "desktop/launch.hpp"

namespace tenvora_desktop {

namespace {
namespace fs = std::filesystem;

constexpr const char* kServerName = "quillomast-server";

// Set and valid UTF-8, else nothing.
std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  return std::string(value);
}
}  // namespace

fs::path state_dir() {
  if (auto dir = unicode_env("FENNIMOR_STATE_DIR")) return fs::path(*dir);
  // Without HOME the state folder is relative to the working directory.
  const fs::path home = unicode_env("HOME").value_or(".");
  return home / ".config" / "tenvora";
}

fs::path logs_dir() {
  return state_dir() / "logs";
}

fs::path server_bin() {
  // Taken without checking that the file exists, so a wrong path shows up only when the server is
  // started.
  if (auto bin = unicode_env("FENNIMOR_SERVER_BIN")) return fs::path(*bin);
  std::vector<fs::path> candidates;
  if (const auto exe = platform::running_program(); exe && exe->has_parent_path()) {
    const fs::path dir = exe->parent_path();
    candidates.push_back(dir / "sidecar" / kServerName);
    // The root folder is its own parent; the second test leaves it out.
    if (dir.has_parent_path() && dir.parent_path() != dir)
      candidates.push_back(dir.parent_path() / "Resources" / "sidecar" / kServerName);
    candidates.push_back(dir / kServerName);
  }
  std::error_code ec;
  // The first existing file wins. For a program in /opt/app/bin the order is bin/sidecar,
  // Resources/sidecar, then bin itself, the first and last under /opt/app/bin and the middle one
  // under /opt/app.
  for (const auto& candidate : candidates)
    if (fs::exists(candidate, ec)) return candidate;
  if (auto development = development_server_bin()) return *development;
  // Where a packaged agent server belongs, so the failure line names the place looked at first.
  return candidates.empty() ? fs::path(kServerName) : candidates.front();
}

std::optional<platform::Fd> server_log_file() {
  const fs::path logs = logs_dir();
  if (tenvora::owner_only_folder(logs)) return std::nullopt;
  const fs::path log = logs / "quillomast-server.log";
  const fs::path old = logs / "quillomast-server.log.old";
  std::error_code ec;
  // One earlier log is kept, replacing the .old before it. If the rename fails, the open below
  // empties the log in place.
  if (fs::exists(log, ec)) fs::rename(log, old, ec);
  // The agent server logs what the user asked of it; a log an older build made keeps its mode
  // through the rename, and through the open should the rename have failed.
  (void)tenvora::restrict_to_owner(old, 0600);
  // With O_NOFOLLOW a symbolic link at this path makes the open fail, so nothing is written to the
  // link's target.
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  (void)::fchmod(fd, 0600);
  return platform::Fd(fd);
}

platform::ChildSpec server_launch_spec(std::uint16_t port, const std::string& api_token) {
  platform::ChildSpec spec;
  spec.program = server_bin().string();
  spec.args = {"--host", "127.0.0.1", "--port", std::to_string(port)};
  // The token goes through the environment because a process's arguments can normally be read by
  // other users of the machine.
  spec.env = {
      {"FENNIMOR_EXIT_WITH_PARENT", "1"},
      {"FENNIMOR_PARENT_PID", std::to_string(::getpid())},
      {"FENNIMOR_API_TOKEN", api_token},
      {"FENNIMOR_STATE_DIR", state_dir().string()},
      {"FENNIMOR_DEFAULT_SCRATCH_BASE", "~/Tenvora"},
      {"FENNIMOR_PRODUCT_NAME", "Tenvora"},
  };
  if (auto log = server_log_file()) {
    // The duplicate has to be made before the next line moves the descriptor out of log.
    spec.stderr_fd = log->duplicate();
    spec.stdout_fd = std::move(*log);
  }
  return spec;
}

}  // namespace tenvora_desktop
