#include <fcntl.h>
#include <unistd.h>

#include <platform/running_program.hpp>
#include <string>
#include <tenvora/test_switch.hpp>

#include "desktop/keep_awake.hpp"

namespace tenvora_desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHelperName = "tenvora-keep-awake";

// The helper writes to the shell's own standard streams.
platform::Fd shell_stream(int fd) {
  return platform::Fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

}  // namespace

KeepAwakeGuard& KeepAwakeGuard::operator=(KeepAwakeGuard&& other) noexcept {
  if (this != &other) {
    if (child_) child_->kill();
    child_ = std::exchange(other.child_, {});
  }
  return *this;
}

KeepAwakeGuard::~KeepAwakeGuard() {
  if (child_) child_->kill();
}

fs::path keep_awake_bin() {
  if (auto bin = tenvora::test_switch("TENVORA_TEST_KEEP_AWAKE_BIN")) return *bin;
  const auto exe = platform::running_program();
  return (exe ? exe->parent_path() : fs::path()) / kHelperName;
}

std::optional<KeepAwakeGuard> start_keep_awake() {
  platform::ChildSpec spec;
  spec.program = keep_awake_bin().string();
  // The helper compares this with its parent to notice a shell that died before it started.
  spec.args = {std::to_string(::getpid())};
  spec.stdout_fd = shell_stream(STDOUT_FILENO);
  spec.stderr_fd = shell_stream(STDERR_FILENO);
  auto child = platform::spawn(std::move(spec));
  if (!child) return std::nullopt;
  return KeepAwakeGuard(std::move(*child));
}

std::shared_ptr<KeepAwake> restore_keep_awake() {
  auto state = std::make_shared<KeepAwake>();
  if (read_keep_awake_pref()) state->guard = start_keep_awake();
  return state;
}

bool get_keep_awake(KeepAwake& state) {
  std::lock_guard lock(state.mutex);
  return state.guard.has_value();
}

bool set_keep_awake(KeepAwake& state, bool enabled) {
  // Held across the start or kill and the write, so the file matches the state.
  std::lock_guard lock(state.mutex);
  if (enabled && !state.guard)
    state.guard = start_keep_awake();
  else if (!enabled)
    state.guard.reset();
  const bool on = state.guard.has_value();
  write_keep_awake_pref(on);
  return on;
}

void stop_keep_awake(KeepAwake& state) {
  std::lock_guard lock(state.mutex);
  state.guard.reset();
}

}  // namespace tenvora_desktop
