/*
 * Turns the outcome of the agent server's start into what the page and other callers see. Until an
 * outcome is set, a page script can be built from the port chosen at launch. A spawned task waits
 * for the outcome, goes over to the main thread, reports a failure there, and gives the window a
 * new script. Callers that need just the socket address wait on the same state.
 */
#include <cstdio>

#include <framework/main_thread.hpp>

#include "desktop/launch.hpp"
#include "desktop/main_window.hpp"
#include "desktop/startup.hpp"

namespace tenvora_desktop {

namespace {

ListenerCheck check_of(const AgentServerState& state) {
  // No value means still undecided; a value with port 0 means failed, so 0 must not be used for a
  // running server.
  if (!state) return ListenerCheck::Confirming;
  return state->port != 0 ? ListenerCheck::Confirmed : ListenerCheck::Failed;
}

boost::asio::awaitable<AgentServerOutcome> settled(fw::WatchReceiver<AgentServerState> state) {
  auto waiting = state.wait_for([](const AgentServerState& now) { return now.has_value(); });
  auto now = co_await std::move(waiting);
  // Closed unsettled only if the server's record went first: nothing answers then either.
  co_return now ? **now : AgentServerOutcome{};
}

boost::asio::awaitable<void> settle_page(fw::App& app, LaunchValues values) {
  auto waiting = settled(values.server->outcome.subscribe());
  const AgentServerOutcome outcome = co_await std::move(waiting);
  fw::run_on_main([&app, values = std::move(values), outcome] {
    report_outcome(outcome);
    fw::Window* window = app.window(kMainWindowLabel);
    if (!window) return;
    const std::string script = page_init_script(values, outcome);
    // The new values come first and the event last, so a listener for the event already finds them
    // in place.
    window->replace_init_script(script, script + "window.dispatchEvent(new CustomEvent(\"" +
                                            std::string(kListenerCheckEvent) + "\"));");
  });
}

}  // namespace

std::string page_init_script(const LaunchValues& values, const AgentServerState& state) {
  // A settled outcome wins over the launch port even when its port is 0.
  const std::uint16_t port = state ? state->port : values.server_port;
  return build_init_script(server_urls(port), values.api_token, kPagePlatform) +
         listener_check_script(check_of(state));
}

void report_outcome(const AgentServerOutcome& outcome) {
  // Also empty when start_agent_server has already printed the failure, which keeps it from being
  // printed twice.
  if (outcome.failure.empty()) return;
  std::fprintf(stderr, "[fennimor] failed to start server sidecar: %s\n", outcome.failure.c_str());
}

fw::JoinHandle settle_page_when_confirmed(fw::App& app, LaunchValues values) {
  return fw::spawn(app.runtime().executor(), settle_page(app, std::move(values)),
                   "the agent server's confirmation");
}

boost::asio::awaitable<std::string> confirmed_ws_url(fw::WatchReceiver<AgentServerState> state) {
  auto waiting = settled(std::move(state));
  const AgentServerOutcome outcome = co_await std::move(waiting);
  co_return server_urls(outcome.port).ws;
}

}  // namespace tenvora_desktop
