#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <framework/app.hpp>
#include <platform/process.hpp>
#include <tenvora/result.hpp>

namespace tenvora_desktop {

// The agent server's process, taken out and killed at exit.
struct ServerProcess {
  std::mutex mutex;
  std::optional<platform::Child> child;
};

// What run() made before the application exists; the setup hook captures it.
struct LaunchValues {
  std::string api_token;
  std::string server_ws_url;
  std::string init_script;
  std::uint16_t server_port = 0;
};

// The page's platform global: the shell runs on Linux here.
inline constexpr const char* kPagePlatform = "linux";

LaunchValues prepare_launch();
tenvora::Result<void> setup_app(fw::App& app, const LaunchValues& values);
void on_run_event(fw::App& app, fw::RunEvent event);

[[noreturn]] void run(int argc, char** argv);
int main(int argc, char** argv);

}  // namespace tenvora_desktop
