#include <boost/asio/post.hpp>

#include <framework/async/spawn.hpp>

#include "desktop/commands.hpp"
#include "desktop/dictation_commands.hpp"
#include "desktop/remote_commands.hpp"

namespace tenvora_desktop {

namespace {

void answer(fw::Reply& reply, tenvora::Result<fw::Json> result) {
  if (result)
    reply.resolve(std::move(result.value()));
  else
    reply.reject(result.error());
}

// A task owns its call until it answers.
void run_as_task(const CommandSpec& spec, fw::App& app, fw::InvokeCall call) {
  auto owned = std::make_shared<fw::InvokeCall>(std::move(call));
  if (const auto* sync = std::get_if<SyncBody>(&spec.body)) {
    boost::asio::post(app.runtime().executor(), [body = *sync, &app, owned] {
      answer(owned->reply, body(CommandInputs(app, *owned)));
    });
    return;
  }
  auto body = std::get<AsyncBody>(spec.body);
  auto task = [](AsyncBody body, fw::App& app,
                 std::shared_ptr<fw::InvokeCall> call) -> boost::asio::awaitable<void> {
    auto result = co_await body(CommandInputs(app, *call));
    answer(call->reply, std::move(result));
  };
  // A body that throws still answers its call, with what it threw.
  fw::spawn(app.runtime().executor(), task(std::move(body), app, owned),
            [owned](std::exception_ptr error) {
              if (error && !owned->reply.answered()) owned->reply.reject(fw::describe(error));
            });
}

}  // namespace

bool dispatch(const std::vector<CommandSpec>& table, fw::App& app, fw::InvokeCall& call) {
  for (const auto& spec : table) {
    if (spec.name != call.name) continue;
    if (spec.mode == Mode::Task) {
      run_as_task(spec, app, std::move(call));
      return true;
    }
    const CommandInputs inputs(app, call);
    if (const auto* sync = std::get_if<SyncBody>(&spec.body))
      answer(call.reply, (*sync)(inputs));
    else
      call.reply.reject("command " + call.name + " cannot run at once");
    return true;
  }
  return false;
}

bool handle_invoke(fw::App& app, fw::InvokeCall& call) {
  static const std::vector<CommandSpec> table = [] {
    std::vector<CommandSpec> all = shell_commands();
    for (auto& spec : dictation_commands()) all.push_back(std::move(spec));
    for (auto& spec : remote_commands()) all.push_back(std::move(spec));
    return all;
  }();
  return dispatch(table, app, call);
}

}  // namespace tenvora_desktop
