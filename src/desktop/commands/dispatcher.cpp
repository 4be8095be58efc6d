#include <cstdlib>
#include <stdexcept>

#include <framework/async/blocking.hpp>
#include <framework/async/spawn.hpp>

#include "desktop/commands.hpp"
#include "desktop/dictation_commands.hpp"
#include "desktop/remote_commands.hpp"
#include "tenvora/test_build.hpp"

namespace tenvora_desktop {

namespace {

using Answer = tenvora::Result<fw::Json>;

void answer(fw::Reply& reply, Answer result) {
  if (result)
    reply.resolve(std::move(result.value()));
  else
    reply.reject(std::move(result).take_error());
}

// Test builds only: the command named by TENVORA_TEST_FAILING_COMMAND throws in its task, so
// tests can show what the page sees when a command fails.
void fail_if_told(const std::string& name) {
#if TENVORA_TEST_BUILD()
  const char* failing = std::getenv("TENVORA_TEST_FAILING_COMMAND");
  if (failing && name == failing) throw std::runtime_error("the command was told to fail");
#else
  (void)name;
#endif
}

#if TENVORA_TEST_BUILD()
// A write to no memory, kept out of line so a crash report names it.
[[gnu::noinline]] void crash_on_purpose() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}
#endif

// Test builds only: the command named by TENVORA_TEST_CRASHING_COMMAND ends the process with a
// fault in its task, so tests can see what a crash leaves behind.
void crash_if_told(const std::string& name) {
#if TENVORA_TEST_BUILD()
  const char* crashing = std::getenv("TENVORA_TEST_CRASHING_COMMAND");
  if (crashing && name == crashing) crash_on_purpose();
#else
  (void)name;
#endif
}

// The body of a task command; a synchronous body runs on the blocking pool.
boost::asio::awaitable<void> run_task_body(std::variant<SyncBody, AsyncBody> body, fw::App& app,
                                           std::shared_ptr<fw::InvokeCall> call) {
  crash_if_told(call->name);
  fail_if_told(call->name);
  if (const auto* sync = std::get_if<SyncBody>(&body)) {
    auto op = fw::run_blocking(app.runtime().blocking_executor(),
                               [sync, &app, &call] { return (*sync)(CommandInputs(app, *call)); });
    auto result = co_await std::move(op);
    answer(call->reply, std::move(result));
    co_return;
  }
  const CommandInputs inputs(app, *call);
  auto op = std::get<AsyncBody>(body)(inputs);
  auto result = co_await std::move(op);
  answer(call->reply, std::move(result));
}

// A task owns its call until it answers; a task that fails answers with what went wrong.
void run_as_task(const CommandSpec& spec, fw::App& app, fw::InvokeCall call) {
  auto owned = std::make_shared<fw::InvokeCall>(std::move(call));
  auto task = run_task_body(spec.body, app, owned);
  fw::spawn(app.runtime().executor(), std::move(task), [owned](std::exception_ptr error) {
    if (!error) return;
    fw::report_failure(owned->name)(error);
    owned->reply.reject(owned->name + " failed: " + fw::describe(error));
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
