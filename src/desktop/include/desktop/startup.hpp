#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <framework/app.hpp>
#include <framework/async/spawn.hpp>
#include <framework/async/watch.hpp>
#include <platform/process.hpp>
#include <tenvora/result.hpp>

#include "desktop/listener_owner.hpp"

namespace tenvora_desktop {

// How the agent server's start ended for the page and the transport: the port they are given
// (its own once the listener there is confirmed as its child's, else 0, where nothing answers)
// and the reason of a failed start still to be reported.
struct AgentServerOutcome {
  std::uint16_t port = 0;
  std::string failure;  // empty when confirmed, or when nothing is left to report
};
// Empty while the listener is being confirmed.
using AgentServerState = std::optional<AgentServerOutcome>;

// The agent server's process, taken out and killed at exit, and how its start ended.
struct ServerProcess {
  std::mutex mutex;
  std::optional<platform::Child> child;
  // Settled once, by the thread that confirms the listener (at once when there is no child): its
  // watchers never wait on `mutex`, which is held only for a moment.
  fw::WatchSender<AgentServerState> outcome = fw::watch<AgentServerState>(std::nullopt).first;
};

// What run() made before the application exists; the setup hook captures it.
struct LaunchValues {
  std::string api_token;
  std::uint16_t server_port = 0;
  // The agent server, started by run() before GTK, the window and the web process; empty and
  // settled on port 0 when its start failed, empty when it was left to the shell already running
  // on this state folder.
  std::shared_ptr<ServerProcess> server = std::make_shared<ServerProcess>();
};

// The page's platform global: the shell runs on Linux here.
inline constexpr const char* kPagePlatform = "linux";

LaunchValues prepare_launch();
// Starts the agent server with the launch's port and token, or prints why it could not. Until the
// exit road takes it, a launch that ends by exit() (a second launch handing over, a failed start)
// takes it down with it. A thread of its own then waits for its listener and confirms it is the
// child's (the token goes nowhere before); a listener of another program, or a child that ends or
// never listens, stops the child and settles the outcome on port 0 with the reason.
std::shared_ptr<ServerProcess> start_agent_server(std::uint16_t port, const std::string& api_token,
                                                  ListenerWait wait = {});
// How long the listener is waited for: test builds take the limit from
// TENVORA_TEST_LISTENER_LIMIT_MS, so a test on a loaded machine can hold the agent server back
// past the window's start without the shell giving up on it.
ListenerWait listener_wait();

// The main window's initialization script as the confirmation stands: the page's globals with the
// agent server's port, or port 0 once its start failed, and where the check stands.
std::string page_init_script(const LaunchValues& values, const AgentServerState& state);
// Prints the failed start's line, if it has one.
void report_outcome(const AgentServerOutcome& outcome);
// Once the confirmation has ended, on the main thread: the line of a failed start, and the main
// window's documents from then on get the settled script; one already loaded (or loading) runs it
// too, then hears the event its requests wait for.
fw::JoinHandle settle_page_when_confirmed(fw::App& app, LaunchValues values);
// The agent server's WebSocket URL once the confirmation has ended: port 0 when its start failed.
boost::asio::awaitable<std::string> confirmed_ws_url(fw::WatchReceiver<AgentServerState> state);

tenvora::Result<void> setup_app(fw::App& app, const LaunchValues& values);
void on_run_event(fw::App& app, fw::RunEvent event);

[[noreturn]] void run(int argc, char** argv);
int main(int argc, char** argv);

}  // namespace tenvora_desktop
