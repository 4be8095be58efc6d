#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desktop/startup.hpp"
#include "process_watch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tenvora_desktop;
using test_support::EnvOverride;
using test_support::eventually;

// Ended, or ended and waiting for a parent that never reaps it (a container's first process may
// not): either way no longer running.
bool not_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  if (text.empty()) return true;
  const auto after_name = text.rfind(')');
  return after_name != std::string::npos && text.size() > after_name + 2 &&
         text[after_name + 2] == 'Z';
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

}  // namespace
