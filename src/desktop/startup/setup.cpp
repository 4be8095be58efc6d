#include <cstdio>

#include <vyx_stt/dictation.hpp>

#include "desktop/device_name.hpp"
#include "desktop/dictation_commands.hpp"
#include "desktop/keep_awake.hpp"
#include "desktop/launch.hpp"
#include "desktop/main_window.hpp"
#include "desktop/remote_startup.hpp"
#include "desktop/remote_transport.hpp"
#include "desktop/startup.hpp"
#include "desktop/tray.hpp"
#include "desktop/update.hpp"
#include "framework/crash/crash_report.hpp"

namespace tenvora_desktop {

tenvora::Result<void> setup_app(fw::App& app, const LaunchValues& values) {
  if (const auto report = fw::crash::last_crash_report(logs_dir()))
    std::fprintf(stderr, "[tenvora] the last run crashed; its report is %s\n", report->c_str());
  // Started by run() already; registered first, as the exit road takes it from here.
  app.state().manage(values.server);

  // The window first, so that its web process starts while the rest is set up (the device name's
  // system query alone takes a while). No page command is handled before this hook returns, so
  // every state below is registered before the first one can arrive. The agent server's listener
  // is still being confirmed, most likely: the page loads and paints meanwhile, and its requests
  // wait until the window tells it how the confirmation ended.
  const AgentServerState now = values.server->outcome.get();
  if (now) report_outcome(*now);
  if (auto window = create_main_window(app, page_init_script(values, now)); !window) return window;
  if (!now) (void)settle_page_when_confirmed(app, values);

  app.state().manage(restore_keep_awake());
  app.state().manage(std::make_shared<PendingUpdate>());
  app.state().manage(std::make_shared<vyx_stt::Dictation>(
      state_dir() / "models", vyx_stt::DictationOptions{.source = dictation_model_source()}));

  // Nowhere until the listener is confirmed: each start-up attempt of the service waits for it.
  tenvora_remote::SidecarConfig remote_config{server_urls(0).ws, values.api_token,
                                              remote_device_name(), "macos",
                                              app.context().package.version.text()};
  tenvora_remote::RemoteServiceOptions remote_options;
  remote_options.spawn_worker = relay_route_workers(app);
  remote_options.sidecar_url = [outcome = values.server->outcome] {
    return confirmed_ws_url(outcome.subscribe());
  };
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
