#pragma once

#include <cstdint>
#include <memory>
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
  // The agent server, started by run() before GTK, the window and the web process; empty when
  // its start failed or was left to the shell already running on this state folder.
  std::shared_ptr<ServerProcess> server = std::make_shared<ServerProcess>();
};

// The page's platform global: the shell runs on Linux here.
inline constexpr const char* kPagePlatform = "linux";

LaunchValues prepare_launch();
// Starts the agent server with the launch's port and token, or prints why it could not. Until the
// exit road takes it, a launch that ends by exit() (a second launch handing over, a failed start)
// takes it down with it.
std::shared_ptr<ServerProcess> start_agent_server(std::uint16_t port, const std::string& api_token);
tenvora::Result<void> setup_app(fw::App& app, const LaunchValues& values);
void on_run_event(fw::App& app, fw::RunEvent event);

[[noreturn]] void run(int argc, char** argv);
int main(int argc, char** argv);

}  // namespace tenvora_desktop
