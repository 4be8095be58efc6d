#include "desktop/keep_awake.hpp"
#include "desktop/startup.hpp"

namespace tenvora_desktop {

// One lock at a time: the agent server's first, then keep-awake's. Nothing is waited for.
void on_run_event(fw::App& app, fw::RunEvent event) {
  if (event != fw::RunEvent::ExitRequested && event != fw::RunEvent::Exit) return;
  if (auto server = app.state().get<ServerProcess>()) {
    std::lock_guard lock(server->mutex);
    if (auto child = std::exchange(server->child, std::nullopt)) child->kill();
  }
  if (auto keep_awake = app.state().get<KeepAwake>()) stop_keep_awake(*keep_awake);
}

}  // namespace tenvora_desktop
