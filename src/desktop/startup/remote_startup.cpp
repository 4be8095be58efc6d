/*
 * Puts the remote service into the app's state and runs its start-up in a spawned task that prints
 * what failed in a reported attempt. Registering and starting are separate steps, so the service
 * can be found in the state before its start-up begins. start_remote does both and returns after
 * the first report.
 */
#include "desktop/remote_startup.hpp"

#include <atomic>
#include <cstdio>
#include <future>

namespace tenvora_desktop {

namespace {

using tenvora_remote::RemoteService;

// Told once, when the first attempt has been reported.
struct FirstReport {
  std::promise<void> told;
  std::atomic<bool> done{false};
};

// The two start-up lines of a failed attempt.
tenvora_remote::StartupReport printed(std::shared_ptr<FirstReport> first) {
  return [first](const tenvora::Result<void>& attempt, const tenvora::Result<void>& transport) {
    if (!attempt)
      std::fprintf(stderr, "[tenvora-remote] Remote state unavailable: %s\n",
                   attempt.error().c_str());
    if (!transport)
      std::fprintf(stderr, "[tenvora-remote] Remote transport unavailable: %s\n",
                   transport.error().c_str());
    // Later attempts report here too, and a second set_value would throw, so the exchange lets
    // just the first one through.
    if (first && !first->done.exchange(true)) first->told.set_value();
  };
}

// The service is taken by value, so the coroutine's frame keeps it alive while the start-up runs.
boost::asio::awaitable<void> keep_starting(fw::App& app, std::shared_ptr<RemoteService> service,
                                           tenvora_remote::StartupReport report) {
  auto starting = service->keep_starting(app, std::move(report));
  co_await std::move(starting);
}

fw::JoinHandle begin(fw::App& app, std::shared_ptr<RemoteService> service,
                     std::shared_ptr<FirstReport> first) {
  return fw::spawn(app.runtime().executor(),
                   keep_starting(app, std::move(service), printed(std::move(first))),
                   "remote start-up");
}

}  // namespace

std::shared_ptr<RemoteService> register_remote(fw::App& app, const std::filesystem::path& path,
                                               tenvora_remote::SidecarConfig config,
                                               tenvora_remote::RemoteServiceOptions options) {
  // Events and blocking executor are filled in from the app where the caller left them empty.
  if (!options.events) options.events = tenvora_remote::app_events(app);
  if (!options.blocking) options.blocking = app.runtime().blocking_executor();
  auto service = RemoteService::starting(path, std::move(config), std::move(options));
  app.state().manage(service);
  return service;
}

fw::JoinHandle begin_remote_startup(fw::App& app, std::shared_ptr<RemoteService> service) {
  // With no FirstReport, attempts are still printed but nobody is told of the first.
  return begin(app, std::move(service), nullptr);
}

std::shared_ptr<RemoteService> start_remote(fw::App& app, const std::filesystem::path& path,
                                            tenvora_remote::SidecarConfig config,
                                            tenvora_remote::RemoteServiceOptions options) {
  auto service = register_remote(app, path, std::move(config), std::move(options));
  auto first = std::make_shared<FirstReport>();
  auto reported = first->told.get_future();
  (void)begin(app, service, std::move(first));
  // This blocks the calling thread, so the report has to come from another one. If the report is
  // destroyed uncalled, the broken promise ends the wait as well.
  reported.wait();
  return service;
}

}  // namespace tenvora_desktop
