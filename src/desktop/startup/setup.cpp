#include <cstdio>

#include <vyx_stt/dictation.hpp>

#include "desktop/device_name.hpp"
#include "desktop/dictation_commands.hpp"
#include "desktop/keep_awake.hpp"
#include "desktop/launch.hpp"
#include "desktop/listener_owner.hpp"
#include "desktop/main_window.hpp"
#include "desktop/remote_startup.hpp"
#include "desktop/remote_transport.hpp"
#include "desktop/startup.hpp"
#include "desktop/tray.hpp"
#include "desktop/update.hpp"
#include "framework/crash/crash_report.hpp"

namespace tenvora_desktop {

namespace {

// The token and the agent server's address go to the page and the transport only once the
// listener on the port is the child's own; otherwise the child is stopped, its start reported as
// failed, and both are given a port where nothing answers, as when no agent server runs.
LaunchValues confirm_agent_server(const LaunchValues& values) {
  std::lock_guard lock(values.server->mutex);
  auto& child = values.server->child;
  if (!child) return values;
  auto own = confirm_own_listener(*child, values.server_port);
  if (own) return values;
  std::fprintf(stderr, "[fennimor] failed to start server sidecar: %s\n", own.error().c_str());
  child->kill();
  child.reset();
  LaunchValues nowhere = values;
  nowhere.server_port = 0;
  const ServerUrls urls = server_urls(0);
  nowhere.server_ws_url = urls.ws;
  nowhere.init_script = build_init_script(urls, values.api_token, kPagePlatform);
  return nowhere;
}

}  // namespace

tenvora::Result<void> setup_app(fw::App& app, const LaunchValues& launched) {
  if (const auto report = fw::crash::last_crash_report(logs_dir()))
    std::fprintf(stderr, "[tenvora] the last run crashed; its report is %s\n", report->c_str());
  // Started by run() already; registered first, as the exit road takes it from here.
  app.state().manage(launched.server);
  const LaunchValues values = confirm_agent_server(launched);

  // The window first, so that its web process starts while the rest is set up (the device name's
  // system query alone takes a while). No page command is handled before this hook returns, so
  // every state below is registered before the first one can arrive.
  if (auto window = create_main_window(app, values.init_script); !window) return window;

  app.state().manage(restore_keep_awake());
  app.state().manage(std::make_shared<PendingUpdate>());
  app.state().manage(std::make_shared<vyx_stt::Dictation>(
      state_dir() / "models", vyx_stt::DictationOptions{.source = dictation_model_source()}));

  tenvora_remote::SidecarConfig remote_config{values.server_ws_url, values.api_token,
                                              remote_device_name(), "macos",
                                              app.context().package.version.text()};
  tenvora_remote::RemoteServiceOptions remote_options;
  remote_options.spawn_worker = relay_route_workers(app);
  auto remote = register_remote(app, state_dir() / "remote.json", std::move(remote_config),
                                std::move(remote_options));

  if (auto tray = create_tray(app); !tray) return tray;
  // Once the window is up, and off the main thread: an unlock prompt of the keychain, or a
  // keychain that does not answer, holds neither the window nor its first paint.
  (void)begin_remote_startup(app, std::move(remote));
  // This version has started: the one it replaced is no longer needed to go back to.
  sweep_update_leftovers(app);
  return {};
}

}  // namespace tenvora_desktop
