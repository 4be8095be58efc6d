/*
 * Runs the application on GTK as one primary process per configured identifier, with its windows
 * and WebKit context in one object. build() registers on the session bus and either hands the
 * arguments to the running instance and exits, or returns the app for run_app(). The first
 * command-line signal inside the loop creates the runtime and runs the setup hook. A page message
 * is parsed, judged by the authority, then answered as a plugin command or passed to the invoke
 * hook. Exit and restart both end the loop, and run() finishes the work.
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <platform/running_program.hpp>

#include <tenvora/developer_tools.hpp>

#include "bridge_script.hpp"
#include "framework/app.hpp"
#include "framework/main_thread.hpp"
#include "gtk_tray.hpp"
#include "page_message.hpp"
#include "plugin_commands.hpp"
#include "scheme.hpp"
#include "secret_clipboard.hpp"
#include "web_sandbox.hpp"
#include "webview_window.hpp"

namespace fw {

namespace {
constexpr const char* kAutomationFlag = "--automation";

// WebKit's inspector servers: whoever can reach the address they name (any local account, for a
// loopback port) can attach to the window without a password, read the token and drive the
// bridge. WebDriver starts the application with one of them.
constexpr const char* kInspectorServers[] = {"WEBKIT_INSPECTOR_SERVER",
                                             "WEBKIT_INSPECTOR_HTTP_SERVER"};

// A build without developer tools opens no way in: no inspector server (nor one a child would
// inherit), and no automation session. Before WebKit starts and before any thread of ours.
void close_developer_tools(const std::vector<std::string>& args) {
  if constexpr (TENVORA_DEVELOPER_TOOLS()) return;
  for (const char* name : kInspectorServers) ::unsetenv(name);
  for (const auto& a : args) {
    if (a != kAutomationFlag) continue;
    std::fprintf(stderr, "[tenvora] %s is available only in a test build; this one ends\n",
                 kAutomationFlag);
    std::exit(2);
  }
}

// An instance that is ending holds its name on the session bus until its connection closes, and a
// launch that asks it meanwhile is given no answer. Asked again, the name is free (this launch
// becomes the running one) or held by a newer instance (it hands over to that one).
constexpr int kRegisterAttempts = 5;

// Any other error, or none at all, answers false and ends the retries in register_instance().
bool running_instance_went_away(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

// Where the program was started from. An update swaps the folder under this path, so the
// restart must start what is there now; /proc/self/exe would still name the old file.
std::string started_program() {
  return platform::running_program().value_or("/proc/self/exe").string();
}
}  // namespace

class GtkApp final : public App {
 public:
  GtkApp(Context context, AppBuilder hooks, std::vector<std::string> args)
      : context_(std::move(context)),
        hooks_(std::move(hooks)),
        args_(std::move(args)),
        program_(started_program()) {
    for (const auto& a : args_)
      automation_ = automation_ || (TENVORA_DEVELOPER_TOOLS() && a == kAutomationFlag);
  }

  ~GtkApp() override {
    if (icon_) g_object_unref(icon_);
    if (gtk_) g_object_unref(gtk_);
  }

  tenvora::Result<void> register_instance() {
    g_autoptr(GError) error = nullptr;
    for (int attempt = 1;; ++attempt) {
      // The object of a failed attempt is dropped and a new one registers in its place, up to five
      // in all.
      if (gtk_) g_object_unref(gtk_);
      gtk_ = gtk_application_new(context_.config.identifier.c_str(),
                                 G_APPLICATION_HANDLES_COMMAND_LINE);
      g_signal_connect(gtk_, "command-line", G_CALLBACK(on_command_line), this);
      g_signal_connect(gtk_, "activate", G_CALLBACK(+[](GApplication*, gpointer) {}), nullptr);
      g_clear_error(&error);
      // Success covers both roles, primary and remote; is_second_instance() tells them apart
      // afterwards.
      if (g_application_register(G_APPLICATION(gtk_), nullptr, &error)) return {};
      if (attempt == kRegisterAttempts || !running_instance_went_away(error)) break;
    }
    return tenvora::fail(error ? error->message : "could not register the application");
  }

  bool is_second_instance() const { return g_application_get_is_remote(G_APPLICATION(gtk_)); }

  // In a remote instance g_application_run sends these arguments to the primary and returns the
  // status that comes back.
  int forward_to_primary() {
    std::vector<char*> argv;
    for (auto& a : args_) argv.push_back(a.data());
    return g_application_run(G_APPLICATION(gtk_), static_cast<int>(argv.size()), argv.data());
  }

  int run(RunEventHandler on_run_event) {
    on_run_event_ = std::move(on_run_event);
    g_unix_signal_add(SIGTERM, on_signal, this);
    g_unix_signal_add(SIGINT, on_signal, this);
    std::vector<char*> argv;
    // The pointers lead into the strings of args_, which must stay unchanged while argv is in use.
    for (auto& a : args_) argv.push_back(a.data());
    g_application_run(G_APPLICATION(gtk_), static_cast<int>(argv.size()), argv.data());
    if (on_run_event_) on_run_event_(*this, RunEvent::Exit);
    if (restart_) {
      // execv needs the closing null, which the count given to g_application_run leaves out. It
      // returns only on failure, and then the process ends with exit_code_.
      argv.push_back(nullptr);
      execv(program_.c_str(), argv.data());
      std::perror("restart failed");
    }
    return exit_code_;
  }

  const Context& context() const override { return context_; }
  StateRegistry& state() override { return state_; }
  // Usable from start() onwards; before that runtime_ is null.
  Runtime& runtime() override { return *runtime_; }

  tenvora::Result<Window*> create_window(WindowOptions options) override {
    if (windows_.contains(options.label))
      return tenvora::fail("a window labelled " + options.label + " already exists");
    WebKitWebContext* web = web_context();
    auto window = std::make_unique<detail::WebviewWindow>(
        web, gtk_, std::move(options), context_.config.url_scheme, automation_, window_icon(),
        [this](detail::PageMessage m) { on_page_message(std::move(m)); });
    // Checked before the map is touched, so a failed window leaves its label free for another try.
    if (!window->view()) return tenvora::fail("could not create the web view");
    Window* raw = window.get();
    // Automation drives the first window created; later ones leave this pointer alone.
    if (!automation_view_) automation_view_ = window->view();
    windows_.emplace(raw->label(), std::move(window));
    return raw;
  }

  Window* window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  tenvora::Result<std::vector<std::shared_ptr<MenuItem>>> create_tray(
      TrayOptions options, std::vector<MenuEntry> entries) override {
    return detail::create_indicator(context_.config.identifier, std::move(options),
                                    std::move(entries));
  }

  void exit(int code) override {
    run_on_main([this, code] {
      // The first request wins: exit(3) and then exit(0) leaves exit_code_ at 3 and sends
      // ExitRequested once.
      if (exiting_) return;
      exiting_ = true;
      exit_code_ = code;
      if (on_run_event_) on_run_event_(*this, RunEvent::ExitRequested);
      g_application_quit(G_APPLICATION(gtk_));
    });
  }

  void restart() override {
    // Set before exit() so that run() finds it once the loop has ended.
    restart_ = true;
    exit(0);
  }

  void emit(const std::string& event, Json payload) override {
    // Event and payload are captured by value, since the caller's own may be gone when the lambda
    // runs.
    run_on_main([this, event, payload = std::move(payload)] {
      for (auto& [label, window] : windows_) window->emit(event, payload);
    });
  }

  tenvora::Result<void> write_clipboard(const std::string& text) override {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return tenvora::fail("no clipboard is available");
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    gtk_clipboard_store(clipboard);
    return {};
  }

  tenvora::Result<std::shared_ptr<ClipboardHold>> write_secret_clipboard(
      const std::string& text) override {
    return detail::hold_secret_on_clipboard(text);
  }

  void pick_folder(std::function<void(std::optional<std::string>)> done) override {
    run_on_main([this, done = std::move(done)]() mutable {
      GtkWindow* parent = nullptr;
      // The map is ordered by label, so the parent is the window whose label sorts first; with no
      // window it stays null.
      if (!windows_.empty()) parent = windows_.begin()->second->gtk_window();
      GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
          nullptr, parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
      // A C signal carries only a raw pointer, so the callback moves to the heap and the response
      // handler deletes it after its one call.
      auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
      g_signal_connect(
          chooser, "response",
          G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
            auto* cb = static_cast<std::function<void(std::optional<std::string>)>*>(data);
            // Stays empty on cancel, and also when the choice has no local path.
            std::optional<std::string> chosen;
            if (response == GTK_RESPONSE_ACCEPT) {
              if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                chosen = path;
                g_free(path);
              }
            }
            (*cb)(std::move(chosen));
            delete cb;
            g_object_unref(dialog);
          }),
          callback);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
  }

 private:
  static gint on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self) {
    auto* me = static_cast<GtkApp*>(self);
    // The first signal is taken as this process's own launch; later ones are launches that
    // forward_to_primary() handed over.
    if (!me->started_) {
      me->started_ = true;
      me->start();
      return 0;
    }
    gint argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(line);
    if (me->hooks_.second_instance_)
      me->hooks_.second_instance_(*me, std::move(args), cwd ? cwd : "");
    return 0;
  }

  static gboolean on_signal(gpointer self) {
    static_cast<GtkApp*>(self)->exit(0);
    // The source stays installed, so a repeated signal goes to exit() again, which ignores it
    // while the first request is being carried out.
    return G_SOURCE_CONTINUE;
  }

  void start() {
    // Keeps the loop running while no window is open; g_application_quit ends it regardless of
    // this hold.
    g_application_hold(G_APPLICATION(gtk_));
    // Made ahead of the Ready event and the setup hook, because both may call runtime().
    runtime_ = std::make_unique<Runtime>();
    if (on_run_event_) on_run_event_(*this, RunEvent::Ready);
    if (!hooks_.setup_) return;
    auto result = hooks_.setup_(*this);
    if (!result) {
      std::fprintf(stderr, "Failed to setup app: %s\n", result.error().c_str());
      // _Exit skips destructors, exit handlers and stream flushing, so the message is flushed by
      // hand.
      std::fflush(stderr);
      std::_Exit(1);
    }
  }

  WebKitWebContext* web_context() {
    // Set up once, for the first window, so the settings below are in place before a view uses the
    // context. The default context belongs to WebKit and is not released here.
    if (web_) return web_;
    web_ = webkit_web_context_get_default();
    // One page from the application's own scheme that never navigates: WebKit's memory and page
    // caches would only hold copies of what the asset table serves again on request.
    webkit_web_context_set_cache_model(web_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The web process renders what the agent wrote (HTML, PDFs): it runs confined where it can.
    detail::enable_web_sandbox(web_);
    // The scheme receives a pointer to the assets inside context_, which must stay in place for as
    // long as requests can come.
    detail::register_asset_scheme(web_, context_.config.url_scheme, &context_.assets);
    // Nothing is saved from a window of this application.
    g_signal_connect(web_, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                       webkit_download_cancel(download);
                     }),
                     nullptr);
    if (automation_) {
      webkit_web_context_set_automation_allowed(web_, TRUE);
      g_signal_connect(
          web_, "automation-started",
          G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
            g_signal_connect(session, "create-web-view",
                             G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) {
                               return static_cast<GtkApp*>(s)->automation_view_;
                             }),
                             self);
          }),
          this);
    }
    return web_;
  }

  GdkPixbuf* window_icon() {
    const Icon& icon = context_.default_window_icon;
    // RGBA takes four bytes a pixel: a 32 by 32 icon must hold 4096. Any other size leaves icon_
    // null, and windows get no icon.
    if (icon_ || icon.rgba.size() != static_cast<std::size_t>(icon.width * icon.height * 4))
      return icon_;
    // The pixbuf borrows the pixels in context_ without copying them. The row stride is width
    // times four, 128 bytes for a width of 32.
    icon_ = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                     icon.height, icon.width * 4, nullptr, nullptr);
    return icon_;
  }

  void on_page_message(detail::PageMessage message) {
    Reply reply(message.sink);
    auto command = detail::parse_page_message(message.text, message.key);
    if (!command) {
      reply.reject("invalid IPC message");
      return;
    }
    // message.honoured goes in as the local flag of decide(), so a message without it is refused
    // on either route.
    const auto decision =
        context_.authority.decide(command->name, message.window_label, message.honoured);
    if (decision.refusal) {
      reply.reject(*decision.refusal);
      return;
    }
    if (decision.route == Route::Plugin) {
      detail::answer_plugin_command(command->name, command->args, reply);
      return;
    }
    // reply is passed without a move, since it is needed again when the hook returns false for a
    // name it does not know.
    InvokeCall call{command->name, std::move(command->args), message.window_label, reply};
    if (!hooks_.invoke_ || !hooks_.invoke_(*this, call))
      reply.reject(not_found_text(command->name));
  }

  Context context_;
  AppBuilder hooks_;
  std::vector<std::string> args_;
  StateRegistry state_;
  std::unique_ptr<Runtime> runtime_;
  GtkApplication* gtk_ = nullptr;
  WebKitWebContext* web_ = nullptr;
  WebKitWebView* automation_view_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  std::map<std::string, std::unique_ptr<detail::WebviewWindow>> windows_;
  RunEventHandler on_run_event_;
  bool automation_ = false;
  bool started_ = false;
  bool exiting_ = false;
  bool restart_ = false;
  std::string program_;
  int exit_code_ = 0;
};

AppBuilder& AppBuilder::on_second_instance(SecondInstanceHandler handler) {
  second_instance_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

tenvora::Result<std::unique_ptr<App>> AppBuilder::build(Context context, int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  close_developer_tools(args);
  // The app keeps a copy of the hooks, so the builder need not outlive it.
  auto app = std::make_unique<GtkApp>(std::move(context), *this, std::move(args));
  if (auto registered = app->register_instance(); !registered)
    return std::move(registered).take_error();
  // A second launch ends here with the status of the forwarded call and never reaches run_app().
  if (app->is_second_instance()) std::exit(app->forward_to_primary());
  return std::unique_ptr<App>(std::move(app));
}

int run_app(App& app, RunEventHandler on_run_event) {
  // The cast holds only for an App made by build(), whose concrete type is GtkApp.
  return static_cast<GtkApp&>(app).run(std::move(on_run_event));
}

}  // namespace fw
