#pragma once

#include <glib.h>

#include <boost/json/serialize.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <framework/app.hpp>
#include <framework/async/spawn.hpp>
#include <tenvora_remote/service/remote_events.hpp>

#include "../../support/eventually.hpp"
#include "../../support/main_context.hpp"

namespace remote_test {

// An application without a toolkit: a runtime, a clipboard and a record of emitted events.
class TestApp : public fw::App {
 public:
  TestApp() : TestApp(2, 1) {}
  // A runtime of other sizes; 0 task threads sizes it as the application's own.
  TestApp(unsigned task_threads, unsigned blocking_threads)
      : runtime_(task_threads, blocking_threads) {
    context_.package.version = {0, 1, 15, "", ""};
  }
  const fw::Context& context() const override { return context_; }
  fw::StateRegistry& state() override { return state_; }
  fw::Runtime& runtime() override { return runtime_; }
  tenvora::Result<fw::Window*> create_window(fw::WindowOptions) override {
    return tenvora::fail("no windows here");
  }
  fw::Window* window(std::string_view) override { return nullptr; }
  tenvora::Result<std::vector<std::shared_ptr<fw::MenuItem>>> create_tray(
      fw::TrayOptions, std::vector<fw::MenuEntry>) override {
    return tenvora::fail("no tray here");
  }
  void exit(int) override {}
  void restart() override {}
  void emit(const std::string& event, fw::Json payload) override {
    std::lock_guard lock(mutex_);
    emitted_.emplace_back(event, boost::json::serialize(payload));
  }
  tenvora::Result<void> write_clipboard(const std::string& text) override {
    std::lock_guard lock(mutex_);
    if (refuse_clipboard) return tenvora::fail("clipboard refused");
    clipboard_ = text;
    ++copies_;
    return {};
  }
  // As the toolkit's: the text goes when the hold does, unless something was copied since.
  tenvora::Result<std::shared_ptr<fw::ClipboardHold>> write_secret_clipboard(
      const std::string& text) override {
    if (auto written = write_clipboard(text); !written) return std::move(written).take_error();
    std::lock_guard lock(mutex_);
    return std::shared_ptr<fw::ClipboardHold>(std::make_shared<Hold>(*this, copies_));
  }
  void pick_folder(std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }

  // Each event as its name and compact JSON payload.
  std::vector<std::pair<std::string, std::string>> emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
  }
  std::string clipboard() const {
    std::lock_guard lock(mutex_);
    return clipboard_;
  }
  bool refuse_clipboard = false;
  // The copies made so far, each putting the clipboard to a new text.
  int clipboard_copies() const {
    std::lock_guard lock(mutex_);
    return copies_;
  }

  // Runs a coroutine on the application's runtime; its result (or what escaped it).
  template <typename T>
  std::future<T> launch(boost::asio::awaitable<T> work) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    fw::spawn(runtime_.executor(), deliver(std::move(work), promise),
              [promise](std::exception_ptr error) {
                if (error) promise->set_exception(error);
              });
    return future;
  }

  // What the remote service needs from the application: its events and its blocking pool.
  template <typename Options>
  void link(Options& options) {
    options.events = tenvora_remote::app_events(*this);
    options.blocking = runtime_.blocking_executor();
  }

  // Runs a coroutine on the application's runtime and waits for its result.
  template <typename T>
  T run(boost::asio::awaitable<T> work) {
    return launch(std::move(work)).get();
  }

 private:
  template <typename T>
  static boost::asio::awaitable<void> deliver(boost::asio::awaitable<T> work,
                                              std::shared_ptr<std::promise<T>> promise) {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(work);
      promise->set_value();
    } else {
      auto value = co_await std::move(work);
      promise->set_value(std::move(value));
    }
  }

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> emitted_;
  std::string clipboard_;
  int copies_ = 0;

  class Hold final : public fw::ClipboardHold {
   public:
    Hold(TestApp& app, int copy) : app_(app), copy_(copy) {}
    ~Hold() override {
      std::lock_guard lock(app_.mutex_);
      if (app_.copies_ == copy_) app_.clipboard_.clear();
    }

   private:
    TestApp& app_;
    int copy_;
  };
  fw::Context context_{{}, {}, fw::AssetProvider({}), {}, {}};
  fw::StateRegistry state_;
  fw::Runtime runtime_;
};

// Records the one answer of a call.
struct Answer : fw::Reply::Sink {
  std::mutex mutex;
  std::optional<std::pair<bool, fw::Json>> value;
  void deliver(bool ok, fw::Json v) override {
    std::lock_guard lock(mutex);
    value.emplace(ok, std::move(v));
  }
  bool done() {
    std::lock_guard lock(mutex);
    return value.has_value();
  }
};

using test_support::MainContextOwner;

using test_support::eventually;

}  // namespace remote_test
