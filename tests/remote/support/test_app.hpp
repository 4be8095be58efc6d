#pragma once

#include <glib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/serialize.hpp>
#include <future>
#include <mutex>

#include <framework/app.hpp>

#include "../../support/main_context.hpp"

namespace remote_test {

// An application without a toolkit: a runtime, a clipboard and a record of emitted events.
class TestApp : public fw::App {
 public:
  TestApp() { context_.package.version = {0, 1, 15, "", ""}; }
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
    return {};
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

  // Runs a coroutine on the application's runtime; its result, when it has one.
  template <typename T>
  std::future<T> launch(boost::asio::awaitable<T> work) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    boost::asio::co_spawn(
        runtime_.executor(),
        [work = std::move(work), promise]() mutable -> boost::asio::awaitable<void> {
          promise->set_value(co_await std::move(work));
        },
        boost::asio::detached);
    return future;
  }

  // Runs a coroutine on the application's runtime and waits for its result.
  template <typename T>
  T run(boost::asio::awaitable<T> work) {
    return launch(std::move(work)).get();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> emitted_;
  std::string clipboard_;
  fw::Context context_{{}, {}, fw::AssetProvider({}), {}, {}};
  fw::StateRegistry state_;
  fw::Runtime runtime_{2, 1};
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

}  // namespace remote_test
