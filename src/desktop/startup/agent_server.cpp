#include <pthread.h>

#include <thread>
#include <vector>

#include <tenvora/test_switch.hpp>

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

// Off the main thread, with a handle of its own on the child: the poll may take the agent
// server's whole start-up, and the exit road must find the lock free to kill the child at once.
void confirm(std::shared_ptr<ServerProcess> server, platform::Child watched, std::uint16_t port,
             ListenerWait wait) {
  pthread_setname_np(pthread_self(), "tenvora-listen");
  auto own = confirm_own_listener(watched, port, wait);
  if (own) {
    server->outcome.set(AgentServerOutcome{port, {}});
    return;
  }
  AgentServerOutcome failed;
  {
    std::lock_guard lock(server->mutex);
    // A child the exit road (or exit()) took already was ended by the shell, not by its start.
    if (auto child = std::exchange(server->child, std::nullopt)) {
      child->kill();
      failed.failure = own.error();
    }
  }
  server->outcome.set(std::move(failed));
}

}  // namespace

ListenerWait listener_wait() {
  ListenerWait wait;
  if (auto limit = tenvora::test_switch_ms("TENVORA_TEST_LISTENER_LIMIT_MS")) wait.limit = *limit;
  return wait;
}

std::shared_ptr<ServerProcess> start_agent_server(std::uint16_t port, const std::string& api_token,
                                                  ListenerWait wait) {
  auto server = std::make_shared<ServerProcess>();
  auto child = platform::spawn(server_launch_spec(port, api_token));
  if (!child) {
    report_outcome(AgentServerOutcome{0, child.error()});
    server->outcome.set(AgentServerOutcome{});  // said already: nothing left to report
    return server;
  }
  platform::Child watched = child->watcher();
  server->child = std::move(*child);
  started_servers().servers.push_back(server);
  std::thread(confirm, server, std::move(watched), port, wait).detach();
  return server;
}

}  // namespace tenvora_desktop
