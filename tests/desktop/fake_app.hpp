/*
 * Stands in for the application, its window and the sink of a call's reply, so desktop code can
 * run without a screen. Code under test works with real state and runtime objects, and what it
 * asks for lands in public members that a test reads afterwards. Emitted events and folder pickers
 * each have a mutex, because they may be touched from several threads; the other records have
 * none. main_window starts empty, so a test that needs a window has to set it first.
 */
#pragma once

#include <glib.h>

#include <mutex>

#include <framework/app.hpp>
#include <framework/main_thread.hpp>

#include "../support/main_context.hpp"

namespace test_support {

// A window that records what was asked of it.
class FakeWindow : public fw::Window {
 public:
  const std::string& label() const override { return label_; }
  void show() override {
    calls.push_back("show");
    shown = true;
  }
  void hide() override {
    calls.push_back("hide");
    shown = false;
  }
  void unminimize() override { calls.push_back("unminimize"); }
  void focus() override { calls.push_back("focus"); }
  bool visible() const override { return shown; }
  void eval(const std::string& script) override { calls.push_back("eval:" + script); }
  // Answers with what the test chose and leaves no entry in calls.
  bool start_drag() override { return drag_accepted; }
  void emit(const std::string&, const fw::Json&) override {}
  void replace_init_script(std::string init_script, std::string catch_up) override {
    // The thread becomes part of the recorded text, so a comparison of calls also fails when this
    // ran elsewhere: "off the main thread: init:..." instead of "init:...".
    const std::string where = fw::on_main_thread() ? "" : "off the main thread: ";
    calls.push_back(where + "init:" + init_script);
    calls.push_back(where + "catch up:" + catch_up);
  }
  std::vector<std::string> calls;
  bool shown = true;
  bool drag_accepted = false;

 private:
  std::string label_ = "main";
};

// An application without a toolkit: state, runtime and the version, nothing on screen.
class FakeApp : public fw::App {
 public:
  FakeApp() {
    context_.package.version = {0, 1, 15, "", ""};
    context_.config.identifier = "org.kalvereth.tenvora";
    context_.config.product_name = "Tenvora";
  }
  const fw::Context& context() const override { return context_; }
  fw::StateRegistry& state() override { return state_; }
  fw::Runtime& runtime() override { return runtime_; }
  tenvora::Result<fw::Window*> create_window(fw::WindowOptions) override {
    return tenvora::fail("no windows here");
  }
  fw::Window* window(std::string_view label) override {
    // Null for another label, and for "main" as long as the test has set no window.
    return main_window && label == "main" ? main_window.get() : nullptr;
  }
  tenvora::Result<std::vector<std::shared_ptr<fw::MenuItem>>> create_tray(
      fw::TrayOptions, std::vector<fw::MenuEntry>) override {
    return tenvora::fail("no tray here");
  }
  void exit(int code) override { exit_code = code; }
  void restart() override {}
  // Any thread.
  void emit(const std::string& event, fw::Json payload) override {
    std::lock_guard lock(emitted_mutex);
    emitted.emplace_back(event, std::move(payload));
  }
  std::vector<fw::Json> payloads_of(const std::string& event) {
    std::lock_guard lock(emitted_mutex);
    // Copies under the lock, in the order of emission, so the caller can read the result while
    // other threads go on emitting.
    std::vector<fw::Json> out;
    for (const auto& [name, payload] : emitted)
      if (name == event) out.push_back(payload);
    return out;
  }
  tenvora::Result<void> write_clipboard(const std::string& text) override {
    clipboard = text;
    return {};
  }
  tenvora::Result<std::shared_ptr<fw::ClipboardHold>> write_secret_clipboard(
      const std::string& text) override {
    // Shares the member with write_clipboard, so clipboard shows the last text written by either.
    clipboard = text;
    return std::make_shared<fw::ClipboardHold>();
  }
  // Pickers stay open until the test answers or drops them.
  void pick_folder(std::function<void(std::optional<std::string>)> done) override {
    std::lock_guard lock(pickers_mutex);
    pickers.push_back(std::move(done));
  }
  std::size_t open_pickers() {
    std::lock_guard lock(pickers_mutex);
    return pickers.size();
  }

  std::unique_ptr<FakeWindow> main_window;
  std::optional<int> exit_code;
  std::string clipboard;
  std::mutex emitted_mutex;
  std::vector<std::pair<std::string, fw::Json>> emitted;
  std::mutex pickers_mutex;
  std::vector<std::function<void(std::optional<std::string>)>> pickers;

 private:
  fw::Context context_{{}, {}, fw::AssetProvider({}), {}, {}};
  fw::StateRegistry state_;
  // Declared last and so torn down first, while the state, mutexes and records its tasks may touch
  // still exist.
  fw::Runtime runtime_{2, 1};
};

// Records the one answer of a call; answers arrive through the main context.
struct Answer : fw::Reply::Sink {
  std::optional<std::pair<bool, fw::Json>> value;
  // A second delivery would replace the first, so value holds the latest answer.
  void deliver(bool ok, fw::Json v) override { value.emplace(ok, std::move(v)); }
};

}  // namespace test_support
