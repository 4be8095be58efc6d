#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string_view>
#include <variant>
#include <vector>

#include <framework/app.hpp>
#include <tenvora/result.hpp>

namespace tenvora_desktop {

// What a command body may ask for: the application, its state, the caller's window and the
// page's JSON arguments, each read by the rules every command shares.
class CommandInputs {
 public:
  CommandInputs(fw::App& app, const fw::InvokeCall& call) : app_(app), call_(call) {}

  fw::App& app() const { return app_; }
  const std::string& name() const { return call_.name; }
  const std::string& window_label() const { return call_.window_label; }

  // A registered state; an error when it never was.
  template <typename T>
  tenvora::Result<std::shared_ptr<T>> state() const {
    if (auto value = app_.state().get<T>()) return value;
    return tenvora::fail("state not managed for field on command `" + call_.name +
                         "`. You must call `.manage()` before using this command");
  }

  tenvora::Result<bool> arg_bool(std::string_view key) const;
  tenvora::Result<std::string> arg_string(std::string_view key) const;

 private:
  fw::App& app_;
  const fw::InvokeCall& call_;
};

enum class Mode { AtOnce, Task };

using SyncBody = std::function<tenvora::Result<fw::Json>(const CommandInputs&)>;
using AsyncBody =
    std::function<boost::asio::awaitable<tenvora::Result<fw::Json>>(const CommandInputs&)>;

struct CommandSpec {
  std::string_view name;
  Mode mode;
  std::variant<SyncBody, AsyncBody> body;
};

// The commands the shell itself serves.
std::vector<CommandSpec> shell_commands();

// The application's invoke handler: true when the name is one of ours and the call is taken.
bool handle_invoke(fw::App& app, fw::InvokeCall& call);

// For tests: dispatch against a given table.
bool dispatch(const std::vector<CommandSpec>& table, fw::App& app, fw::InvokeCall& call);

}  // namespace tenvora_desktop
