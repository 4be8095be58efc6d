#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../support/process_state.hpp"
#include "desktop/launch.hpp"
#include "desktop/startup.hpp"
#include "fake_app.hpp"
#include "process_watch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tenvora_desktop;
using test_support::EnvOverride;
using test_support::eventually;

// Ended, or ended and waiting for a parent that never reaps it (a container's first process may
// not): either way no longer running.
bool not_running(pid_t pid) {
  const auto state = test_support::process_state(pid);
  return !state || *state == 'Z';
}

class AgentServerStart : public testing::Test {
 protected:
  fs::path dir = [] {
    char pattern[] = "/tmp/tenvora-agent-start-XXXXXX";
    return fs::path(mkdtemp(pattern));
  }();
  EnvOverride state{"FENNIMOR_STATE_DIR", (dir / "state").string()};
  ~AgentServerStart() override { fs::remove_all(dir); }
};

// A launch starts its agent server before it knows whether it is the first on the session bus; a
// second one hands over and ends by exit() inside the framework, and must leave no server behind.
TEST_F(AgentServerStart, ALaunchThatEndsByExitTakesItsAgentServerWithIt) {
  const fs::path pid_file = dir / "server.pid";
  // It keeps no descriptor of the test's: the death test waits for its pipe to close.
  test_support::write_file(
      dir / "server",
      "#!/bin/bash\nfor fd in $(ls /proc/$$/fd); do ((fd > 2)) && eval \"exec $fd>&-\"; done\n"
      "echo $$ > '" +
          pid_file.string() + "'\nexec sleep 120\n");
  fs::permissions(dir / "server", fs::perms::owner_all);
  EnvOverride bin{"FENNIMOR_SERVER_BIN", (dir / "server").string()};
  EXPECT_EXIT(
      {
        auto server = start_agent_server(5151, "tok");
        if (!server->child ||
            !eventually([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }))
          std::_Exit(3);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  ASSERT_TRUE(fs::exists(pid_file));
  const pid_t pid = std::stoi(test_support::read_file(pid_file));
  const bool ended = eventually([&] { return not_running(pid); });
  if (!ended) ::kill(pid, SIGKILL);
  EXPECT_TRUE(ended) << "the agent server outlived the launch that started it";
}

TEST_F(AgentServerStart, AStartThatFailsSaysSoAndKeepsNoChild) {
  EnvOverride bin{"FENNIMOR_SERVER_BIN", (dir / "missing-server").string()};
  testing::internal::CaptureStderr();
  const auto server = start_agent_server(5151, "tok");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(server->child.has_value());
  EXPECT_EQ(said.rfind("[fennimor] failed to start server sidecar: ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
}

// Stand-ins for the agent server, started as the shell starts it ("--host", "127.0.0.1",
// "--port", P); each writes its process id to the file named in TEST_PID_FILE.
const char* const kListens =
    "#!/usr/bin/python3\nimport os, socket, sys, time\n"
    "open(os.environ['TEST_PID_FILE'], 'w').write(str(os.getpid()))\n"
    "s = socket.socket()\ns.bind(('127.0.0.1', int(sys.argv[4])))\ns.listen()\ntime.sleep(120)\n";
const char* const kNeverListens = "#!/bin/sh\necho $$ > \"$TEST_PID_FILE\"\nexec sleep 120\n";
const char* const kEndsAtOnce = "#!/bin/sh\necho $$ > \"$TEST_PID_FILE\"\nexit 1\n";

// A listener of another program, on a port of its own choosing.
struct ForeignListener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
  ForeignListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd, 1) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
  }
  ~ForeignListener() { ::close(fd); }
};

class AgentServerConfirmation : public AgentServerStart {
 protected:
  const fs::path pid_file = dir / "server.pid";
  EnvOverride pid_env{"TEST_PID_FILE", pid_file.string()};

  void use_server(const char* script) {
    test_support::write_file(dir / "server", script);
    fs::permissions(dir / "server", fs::perms::owner_all);
    bin.emplace("FENNIMOR_SERVER_BIN", (dir / "server").string());
  }
  // The stand-in's process id, once it has written it; none when it was stopped before it could.
  std::optional<pid_t> written_pid() const {
    const std::string text = test_support::read_file(pid_file);
    if (text.empty()) return std::nullopt;
    return std::stoi(text);
  }
  pid_t started_pid() const {
    EXPECT_TRUE(eventually([&] { return written_pid().has_value(); }));
    return written_pid().value_or(0);
  }
  static AgentServerOutcome settled(ServerProcess& server) {
    EXPECT_TRUE(eventually([&] { return server.outcome.get().has_value(); })) << "never settled";
    return server.outcome.get().value_or(AgentServerOutcome{1, "never settled"});
  }
  static bool holds_child(ServerProcess& server) {
    std::lock_guard lock(server.mutex);
    return server.child.has_value();
  }

  std::optional<EnvOverride> bin;
};

// What the page and the transport are given, off the main thread: the child's own port once its
// listener is confirmed; else port 0 and the reason, with the child stopped and no longer held.
TEST_F(AgentServerConfirmation, SettlesOnTheChildsPortOrOnPortZeroWithTheReason) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    const char* script;
    bool foreign;
    ListenerWait wait;
    const char* before_port;  // the reason, around "port P"; none when both are empty
    const char* after_port;
  };
  const Case cases[] = {
      {"its own listener", kListens, false, {}, "", ""},
      {"another program's listener",
       kNeverListens,
       true,
       {},
       "",
       " is held by another program, not the agent server"},
      {"a child that ends first",
       kEndsAtOnce,
       false,
       {},
       "the agent server ended before it listened on ",
       ""},
      {"a child past the limit",
       kNeverListens,
       false,
       {.limit = 0ms},
       "the agent server did not listen on ",
       " within 0 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(pid_file);
    use_server(c.script);
    ForeignListener foreign;
    const std::uint16_t port = c.foreign ? foreign.port : probe_port();
    if (!c.foreign) ::close(std::exchange(foreign.fd, -1));
    const auto server = start_agent_server(port, "tok", c.wait);
    const AgentServerOutcome outcome = settled(*server);
    // Its own listener is bound after the id is written; the others may be stopped before.
    const std::optional<pid_t> pid = written_pid();
    const std::string reason = *c.before_port || *c.after_port
                                   ? c.before_port + ("port " + std::to_string(port)) + c.after_port
                                   : "";
    EXPECT_EQ(outcome.failure, reason);
    if (reason.empty()) {
      EXPECT_EQ(outcome.port, port);
      EXPECT_TRUE(holds_child(*server));
      ASSERT_TRUE(pid.has_value());
      EXPECT_FALSE(test_support::process_gone(*pid));
      std::lock_guard lock(server->mutex);
      if (server->child) server->child->kill();
    } else {
      EXPECT_EQ(outcome.port, 0);
      EXPECT_FALSE(holds_child(*server));
    }
    if (pid) {
      EXPECT_TRUE(eventually([&] { return not_running(*pid); }));
    }
  }
}

// The poll may take the agent server's whole start-up: the exit road must find the lock free and
// kill the child at once, and a child the shell ended is no failed start to report.
TEST_F(AgentServerConfirmation, TheExitRoadKillsAChildStillBeingConfirmedAtOnce) {
  use_server(kNeverListens);
  const auto server = start_agent_server(probe_port(), "tok", {.limit = std::chrono::minutes(10)});
  const pid_t pid = started_pid();
  ASSERT_FALSE(server->outcome.get().has_value());
  ASSERT_TRUE(server->mutex.try_lock()) << "the confirmation holds the agent server's lock";
  server->mutex.unlock();

  test_support::FakeApp app;
  app.state().manage(server);
  on_run_event(app, fw::RunEvent::ExitRequested);
  EXPECT_FALSE(holds_child(*server));
  EXPECT_TRUE(eventually([&] { return not_running(pid); }));
  const AgentServerOutcome outcome = settled(*server);
  EXPECT_EQ(outcome.port, 0);
  EXPECT_EQ(outcome.failure, "");
}

TEST_F(AgentServerStart, AStartThatFailsSettlesAtOnceOnPortZero) {
  EnvOverride bin{"FENNIMOR_SERVER_BIN", (dir / "missing-server").string()};
  testing::internal::CaptureStderr();
  const auto server = start_agent_server(5151, "tok");
  (void)testing::internal::GetCapturedStderr();
  const AgentServerState state = server->outcome.get();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->port, 0);
  // Reported by the start already.
  EXPECT_EQ(state->failure, "");
}

TEST(ListenerWaitLimit, IsTwentySecondsUnlessATestBuildsSwitchSaysOtherwise) {
  struct Case {
    const char* value;
    std::chrono::milliseconds limit;
  };
  const Case cases[] = {
      {"", std::chrono::milliseconds(20000)},     {"600000", std::chrono::milliseconds(600000)},
      {"1", std::chrono::milliseconds(1)},        {"-1", std::chrono::milliseconds(20000)},
      {"20 s", std::chrono::milliseconds(20000)},
  };
  for (const auto& c : cases) {
    EnvOverride limit{"TENVORA_TEST_LISTENER_LIMIT_MS", c.value};
    EXPECT_EQ(listener_wait().limit, c.limit) << c.value;
  }
}

}  // namespace
