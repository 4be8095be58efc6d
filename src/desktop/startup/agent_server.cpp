#include <cstdio>
#include <vector>

#include "desktop/launch.hpp"
#include "desktop/startup.hpp"

namespace tenvora_desktop {

namespace {

// Destroyed only by exit(): the exit road of a running shell ends with _Exit after killing the
// child itself, so this reaches the children of launches that ended before they ever ran.
struct StartedServers {
  std::vector<std::shared_ptr<ServerProcess>> servers;
  ~StartedServers() {
    for (const auto& server : servers) {
      std::lock_guard lock(server->mutex);
      if (auto child = std::exchange(server->child, std::nullopt)) child->kill();
    }
  }
};

StartedServers& started_servers() {
  static StartedServers started;
  return started;
}

}  // namespace

std::shared_ptr<ServerProcess> start_agent_server(std::uint16_t port,
                                                  const std::string& api_token) {
  auto server = std::make_shared<ServerProcess>();
  auto child = platform::spawn(server_launch_spec(port, api_token));
  if (!child) {
    std::fprintf(stderr, "[fennimor] failed to start server sidecar: %s\n", child.error().c_str());
    return server;
  }
  server->child = std::move(*child);
  started_servers().servers.push_back(server);

  return server;
}

}  // namespace tenvora_desktop
