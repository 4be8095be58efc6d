#include <gtest/gtest.h>

#include <future>

#include "../support/eventually.hpp"
#include "desktop/startup.hpp"
#include "fake_app.hpp"

namespace {

using namespace tenvora_desktop;
using namespace std::chrono_literals;

const std::string kToken(64, 'b');

LaunchValues launch_values() {
  LaunchValues values;
  values.api_token = kToken;
  values.server_port = 4242;
  return values;
}

std::string globals(const std::string& port, const std::string& check) {
  return "window.__FENNIMOR_HTTP__=\"http://127.0.0.1:" + port +
         "\";window.__FENNIMOR_WS__=\"ws://127.0.0.1:" + port +
         "\";window.__FENNIMOR_API_TOKEN__=\"" + kToken +
         "\";window.__VYX_PLATFORM__=\"linux\";window.__TENVORA_AGENT_SERVER__=\"" + check + "\";";
}

// The probed port while the listener is checked (the page sends nothing meanwhile) and once it is
// confirmed; after a failed start, port 0, never the probed one.
TEST(AgentServerOutcome, ThePagesScriptFollowsTheCheck) {
  const struct {
    const char* what;
    AgentServerState state;
    std::string script;
  } cases[] = {
      {"confirming", std::nullopt, globals("4242", "confirming")},
      {"confirmed", AgentServerOutcome{4242, ""}, globals("4242", "confirmed")},
      {"failed", AgentServerOutcome{0, "why"}, globals("0", "failed")},
      {"failed, reported already", AgentServerOutcome{0, ""}, globals("0", "failed")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(page_init_script(launch_values(), c.state), c.script);
  }
}

// Once the check ends, on the main thread: the failed start's line, then the window's later
// documents get the settled script, and the loaded one runs it and hears the event it waits for.
TEST(AgentServerOutcome, TheWindowIsToldOnTheMainThreadOnceTheCheckEnds) {
  const struct {
    const char* what;
    AgentServerOutcome outcome;
    std::string script;
    std::string line;
  } cases[] = {
      {"confirmed", {4242, ""}, globals("4242", "confirmed"), ""},
      {"failed",
       {0, "port 4242 is held by another program, not the agent server"},
       globals("0", "failed"),
       "[fennimor] failed to start server sidecar: port 4242 is held by another program, not the "
       "agent server\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::MainContextOwner main;
    test_support::FakeApp app;
    app.main_window = std::make_unique<test_support::FakeWindow>();
    const LaunchValues values = launch_values();
    auto settling = settle_page_when_confirmed(app, values);
    EXPECT_FALSE(settling.ended());

    testing::internal::CaptureStderr();
    values.server->outcome.set(c.outcome);
    main.pump_until([&] { return !app.main_window->calls.empty(); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(app.main_window->calls,
              (std::vector<std::string>{
                  "init:" + c.script,
                  "catch up:" + c.script +
                      "window.dispatchEvent(new CustomEvent(\"tenvora:agent-server\"));"}));
    EXPECT_TRUE(test_support::eventually([&] { return settling.ended(); }));
  }
}

boost::asio::awaitable<void> deliver(boost::asio::awaitable<std::string> work,
                                     std::shared_ptr<std::promise<std::string>> promise) {
  promise->set_value(co_await std::move(work));
}

// The remote service's workers reach the agent server here: its port once confirmed, else 0.
TEST(AgentServerOutcome, TheTransportsAddressWaitsForTheCheck) {
  const struct {
    AgentServerOutcome outcome;
    const char* url;
  } cases[] = {
      {{4242, ""}, "ws://127.0.0.1:4242"},
      {{0, "why"}, "ws://127.0.0.1:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    test_support::FakeApp app;
    auto server = std::make_shared<ServerProcess>();
    auto promise = std::make_shared<std::promise<std::string>>();
    auto url = promise->get_future();
    (void)fw::spawn(app.runtime().executor(),
                    deliver(confirmed_ws_url(server->outcome.subscribe()), promise), "test");
    EXPECT_EQ(url.wait_for(0ms), std::future_status::timeout);
    server->outcome.set(c.outcome);
    ASSERT_EQ(url.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(url.get(), c.url);
  }
}

}  // namespace
