#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/phone_process.hpp"

namespace link_soak {

// What the kernel says of a running process.
struct ProcessUsage {
  double rss_kib = 0;
  double descriptors = 0;
  double threads = 0;
};
std::optional<ProcessUsage> process_usage(pid_t pid);

// The desktop under soak: the soak's desktop host (desktop_host.cpp) as a process of its own on
// one state folder and keychain file, started again after each kill.
class SoakDesktop {
 public:
  struct Setup {
    std::filesystem::path program;
    std::filesystem::path state_dir;  // its FENNIMOR_STATE_DIR, where remote.json lives
    std::filesystem::path keychain;
    std::string agent_ws_url;
    std::string agent_token;
    std::filesystem::path log;  // its standard error, appended across lives
  };
  explicit SoakDesktop(Setup setup) : setup_(std::move(setup)) {}

  // A new life; throws when the host does not say it started.
  void start(double now_ms);
  // SIGKILL, waited for.
  void kill();
  bool running() const { return process_ != nullptr; }
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  std::size_t lives() const { return lives_; }
  double started_ms() const { return started_ms_; }

 private:
  Setup setup_;
  std::unique_ptr<transport_e2e::LineProcess> process_;
  std::size_t lives_ = 0;
  double started_ms_ = 0;
};

}  // namespace link_soak
