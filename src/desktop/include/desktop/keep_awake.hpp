#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <platform/process.hpp>

namespace tenvora_desktop {

// Owns one running keep-awake helper; dropping the guard kills it (SIGKILL) without waiting.
class KeepAwakeGuard {
 public:
  explicit KeepAwakeGuard(platform::Child child) : child_(std::move(child)) {}
  KeepAwakeGuard(KeepAwakeGuard&& other) noexcept : child_(std::exchange(other.child_, {})) {}
  KeepAwakeGuard& operator=(KeepAwakeGuard&& other) noexcept;
  KeepAwakeGuard(const KeepAwakeGuard&) = delete;
  KeepAwakeGuard& operator=(const KeepAwakeGuard&) = delete;
  ~KeepAwakeGuard();

  pid_t pid() const { return child_ ? child_->pid() : -1; }

 private:
  std::optional<platform::Child> child_;
};

// Keep-awake is on exactly when a guard is present.
struct KeepAwake {
  std::mutex mutex;
  std::optional<KeepAwakeGuard> guard;
};

// The helper that holds the system's idle and sleep inhibitor: beside the executable; test
// builds let TENVORA_TEST_KEEP_AWAKE_BIN name another program.
std::filesystem::path keep_awake_bin();

// desktop.json in the state directory: false unless it holds a boolean keep_awake.
bool read_keep_awake_pref();
// Replaces desktop.json with {"keep_awake":on}; failures are ignored.
void write_keep_awake_pref(bool on);

// A guard when the helper started, nothing otherwise.
std::optional<KeepAwakeGuard> start_keep_awake();

// Start-up: a state holding a guard when the stored preference is on and the helper started.
std::shared_ptr<KeepAwake> restore_keep_awake();

bool get_keep_awake(KeepAwake& state);
// Starts or kills the helper, records the outcome in desktop.json and returns it.
bool set_keep_awake(KeepAwake& state, bool enabled);
// The exit road: kills the helper if there is one.
void stop_keep_awake(KeepAwake& state);

}  // namespace tenvora_desktop
