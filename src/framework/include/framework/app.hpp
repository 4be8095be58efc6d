#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/autostart.hpp>
#include <tenvora/result.hpp>

#include "framework/context.hpp"
#include "framework/invoke.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"
#include "framework/tray.hpp"
#include "framework/window.hpp"

namespace fw {

enum class RunEvent { Ready, ExitRequested, Exit };

class App;

// A secret put on the clipboard by App::write_secret_clipboard. Dropping the last copy takes it off
// the clipboard again, unless something else has been copied since.
class ClipboardHold {
 public:
  virtual ~ClipboardHold() = default;
};

using SetupHook = std::function<tenvora::Result<void>(App&)>;
// Returns false for an unknown command; the framework then answers "Command … not found".
using InvokeHandler = std::function<bool(App&, InvokeCall&)>;
using RunEventHandler = std::function<void(App&, RunEvent)>;
using SecondInstanceHandler =
    std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

class App {
 public:
  virtual ~App() = default;

  virtual const Context& context() const = 0;
  virtual StateRegistry& state() = 0;
  virtual Runtime& runtime() = 0;

  // Main thread only.
  virtual tenvora::Result<Window*> create_window(WindowOptions options) = 0;
  virtual Window* window(std::string_view label) = 0;
  virtual tenvora::Result<std::vector<std::shared_ptr<MenuItem>>> create_tray(
      TrayOptions options, std::vector<MenuEntry> entries) = 0;
  // Ends the event loop by the exit road: exit-requested, then exit.
  virtual void exit(int code) = 0;
  // Exits, then starts the program again with the same arguments.
  virtual void restart() = 0;

  // Any thread: delivered to every window's listeners on the main thread.
  virtual void emit(const std::string& event, Json payload) = 0;

  // Services.
  virtual tenvora::Result<void> write_clipboard(const std::string& text) = 0;
  // A secret (a pairing code) on the clipboard for as long as the hold lives: marked for
  // clipboard managers as one not to keep, and never handed to one to keep after the application
  // ends. Main thread; the hold may be dropped on any thread.
  virtual tenvora::Result<std::shared_ptr<ClipboardHold>> write_secret_clipboard(
      const std::string& text) = 0;
  virtual void pick_folder(std::function<void(std::optional<std::string>)> done) = 0;
  // Launch at login for this program, with no extra launch arguments.
  platform::Autostart autostart() const;
};

class AppBuilder {
 public:
  AppBuilder& on_second_instance(SecondInstanceHandler handler);
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& setup(SetupHook hook);

  // Builds the application; a second launch hands its arguments to the running instance and
  // the process exits with status 0 here.
  tenvora::Result<std::unique_ptr<App>> build(Context context, int argc, char** argv);

 private:
  friend class GtkApp;
  SecondInstanceHandler second_instance_;
  InvokeHandler invoke_;
  SetupHook setup_;
};

// Runs the event loop on the calling (main) thread until exit; returns the exit status.
int run_app(App& app, RunEventHandler on_run_event);

}  // namespace fw
