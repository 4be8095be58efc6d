/*
 * Checks how the application reacts to its tray entries, a close request and a second start, and
 * where its login entry lies. The events go straight into the handlers, with FakeApp and
 * FakeWindow recording what was asked of them in place of a toolkit.
 */
#include <gtest/gtest.h>

#include "desktop/main_window.hpp"
#include "desktop/tray.hpp"
#include "fake_app.hpp"
#include "process_watch.hpp"

namespace {

using namespace tenvora_desktop;
using test_support::FakeApp;
using test_support::FakeWindow;

using Calls = std::vector<std::string>;

TEST(TrayMenu, EntriesActOnTheMainWindowAndTheApplication) {
  struct Case {
    const char* id;
    Calls calls;
    std::optional<int> exit_code;
  };
  // The order of the calls counts: the window is restored, shown and focused before settings sends
  // its event into the page. quit leaves the window alone and asks for exit code 0, and an unknown
  // id does nothing.
  const Case cases[] = {
      {"open", {"unminimize", "show", "focus"}, std::nullopt},
      {"settings",
       {"unminimize", "show", "focus",
        "eval:window.dispatchEvent(new CustomEvent('fennimor:open-settings'))"},
       std::nullopt},
      {"quit", {}, 0},
      {"other", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // A new application for each case keeps recorded calls and exit codes from carrying over.
    FakeApp app;
    app.main_window = std::make_unique<FakeWindow>();
    on_tray_menu_event(app, c.id);
    EXPECT_EQ(app.main_window->calls, c.calls);
    EXPECT_EQ(app.exit_code, c.exit_code);
  }
}

TEST(TrayMenu, WithoutAWindowOpenAndSettingsDoNothing) {
  // FakeApp starts without a main window, so both entries must cope with its absence and must not
  // end the application either.
  FakeApp app;
  on_tray_menu_event(app, "settings");
  on_tray_menu_event(app, "open");
  EXPECT_FALSE(app.exit_code);
}

TEST(MainWindow, CloseHidesAndKeepsTheWindow) {
  FakeApp app;
  app.main_window = std::make_unique<FakeWindow>();
  // True marks the close request as handled by hiding the window; a focus event is left alone and
  // gives false. Because the window is kept, the second start below can show it again.
  EXPECT_TRUE(on_main_window_event(app, fw::WindowEvent::CloseRequested));
  EXPECT_FALSE(app.main_window->visible());
  EXPECT_FALSE(on_main_window_event(app, fw::WindowEvent::Focused));
  on_second_instance(app, {"tenvora"}, "/");
  EXPECT_TRUE(app.main_window->visible());
}

TEST(AppServices, LaunchAtLoginIsNamedAfterTheApplication) {
  test_support::FakeApp app;
  // Only the path is compared, so the folder does not have to exist.
  const test_support::EnvOverride config("XDG_CONFIG_HOME", "/tmp/tenvora-config");
  EXPECT_EQ(app.autostart().entry_path(),
            std::filesystem::path("/tmp/tenvora-config/autostart/org.kalvereth.tenvora.desktop"));
}

}  // namespace
