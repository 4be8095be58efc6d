/*
 * Connects the page's remote-access commands to the registered RemoteService. Each command looks
 * the service up, calls one operation and answers with the resulting snapshot as JSON, or with the
 * first error met. Reading the state and copying the pairing code answer at once; the other
 * operations are awaited in tasks.
 */
#include <tenvora_remote/service/remote_service.hpp>

#include "desktop/remote_commands.hpp"

namespace tenvora_desktop {

namespace {

using tenvora_remote::RemoteService;
using tenvora_remote::SnapshotResult;
using Answer = tenvora::Result<fw::Json>;

Answer as_json(SnapshotResult snapshot) {
  if (!snapshot) return std::move(snapshot).take_error();
  return tenvora_remote::to_json(*snapshot);
}

// A command answered at once from the service and the application.
template <typename Op>
SyncBody at_once_on_service(Op op) {
  // The operation must return its snapshot directly, since nothing is awaited here. The local
  // result holds the shared pointer, so the service lives until the call ends.
  return [op](const CommandInputs& in) -> Answer {
    auto service = in.state<RemoteService>();
    if (!service) return std::move(service).take_error();
    return as_json(op(**service, in));
  };
}

// A pairing operation run as a task; it needs nothing from the page.
template <typename Op>
AsyncBody pairing_task(Op op) {
  // The coroutine uses the captured op through this closure and takes its inputs by reference, so
  // both must outlive it. run_task_body keeps them in its own frame until the answer arrives.
  return [op](const CommandInputs& in) -> boost::asio::awaitable<Answer> {
    fw::App& app = in.app();
    auto service = in.state<RemoteService>();
    if (!service) co_return std::move(service).take_error();
    // A share of the service is held across the suspension, so it stays alive even if the
    // registered state is dropped meanwhile.
    std::shared_ptr<RemoteService> held = std::move(service.value());
    auto running = op(*held, app);
    auto snapshot = co_await std::move(running);
    co_return as_json(std::move(snapshot));
  };
}

// Saving the switch waits for the disk, so it runs as a task and never holds the window.
boost::asio::awaitable<Answer> set_enabled(const CommandInputs& in) {
  fw::App& app = in.app();
  auto service = in.state<RemoteService>();
  if (!service) co_return std::move(service).take_error();
  auto enabled = in.arg_bool("enabled");
  if (!enabled) co_return std::move(enabled).take_error();
  std::shared_ptr<RemoteService> held = std::move(service.value());
  auto op = held->set_enabled(app, *enabled);
  auto snapshot = co_await std::move(op);
  co_return as_json(std::move(snapshot));
}

// Both the service and deviceId are checked before anything is revoked, and a missing service is
// reported first. The identifier is passed on as received, leaving an unknown or empty one to the
// service.
boost::asio::awaitable<Answer> revoke(const CommandInputs& in) {
  fw::App& app = in.app();
  auto service = in.state<RemoteService>();
  if (!service) co_return std::move(service).take_error();
  auto device_id = in.arg_string("deviceId");
  if (!device_id) co_return std::move(device_id).take_error();
  std::shared_ptr<RemoteService> held = std::move(service.value());
  auto op = held->revoke_device(app, std::move(device_id.value()));
  auto snapshot = co_await std::move(op);
  co_return as_json(std::move(snapshot));
}

}  // namespace

// Names must match the page's calls exactly, and the mode must suit the body: dispatch rejects an
// AsyncBody marked AtOnce.
std::vector<CommandSpec> remote_commands() {
  return {
      {"remote_get_state", Mode::AtOnce,
       at_once_on_service([](RemoteService& s, const CommandInputs&) { return s.snapshot(); })},
      {"remote_set_enabled", Mode::Task, AsyncBody(set_enabled)},
      {"remote_copy_pairing_code", Mode::AtOnce,
       at_once_on_service([](RemoteService& s, const CommandInputs& in) {
         return s.copy_pairing_code(in.app());
       })},
      {"remote_start_pairing", Mode::Task,
       pairing_task([](RemoteService& s, fw::App& app) { return s.start_pairing(app); })},
      {"remote_refresh_pairing", Mode::Task,
       pairing_task([](RemoteService& s, fw::App& app) { return s.refresh_pairing(app); })},
      {"remote_confirm_pairing", Mode::Task,
       pairing_task([](RemoteService& s, fw::App& app) { return s.confirm_pairing(app); })},
      {"remote_cancel_pairing", Mode::Task,
       pairing_task([](RemoteService& s, fw::App& app) { return s.cancel_pairing(app); })},
      {"remote_revoke_device", Mode::Task, AsyncBody(revoke)},
  };
}

}  // namespace tenvora_desktop
