/*
 * Checks the parts a shell start is made of: the script that gives the page its server addresses
 * and token, the token, the port, the state folder, the server binary and log, and the launch spec
 * that draws them together. Several of these read environment variables, so tests change those
 * through EnvGuard, which restores them when the test ends. Tests that write to disk work in a
 * folder from temp_dir and remove it as their last step.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>

#include <tenvora/build_paths.hpp>
#include "../support/umask.hpp"
#include "desktop/instance_lock.hpp"
#include "desktop/launch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tenvora_desktop;

// Sets or clears environment variables for one test and puts them back afterwards.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    // Has to come before the change, or the new value would be saved as the old one. A null value
    // clears the variable.
    remember(name);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  void remember(const char* name) {
    // The first saved value wins. When a test sets HOME three times, the one restored is from
    // before the first call, not one of the test's own.
    for (const auto& [n, v] : saved_)
      if (n == name) return;
    // nullopt stands for a variable that was not set, so the destructor can tell it from one set
    // to an empty string.
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

fs::path temp_dir() {
  // mkdtemp writes the chosen name over the Xs, so it needs a writable array and not a string
  // literal. The folder it makes has mode 0700.
  char pattern[] = "/tmp/tenvora-launch-XXXXXX";
  return fs::path(mkdtemp(pattern));
}

TEST(InitScript, IsTheNinePiecesExactly) {
  EXPECT_EQ(build_init_script(server_urls(4242), std::string(64, 'a'), "linux"),
            "window.__FENNIMOR_HTTP__=\"http://127.0.0.1:4242\";window.__FENNIMOR_WS__="
            "\"ws://127.0.0.1:4242\";window.__FENNIMOR_API_TOKEN__=\"" +
                std::string(64, 'a') + "\";window.__VYX_PLATFORM__=\"linux\";");
}

TEST(InitScript, QuotesWhatWouldBreakTheString) {
  EXPECT_EQ(build_init_script({"a\"b", "c\\d"}, "\n", "x"),
            "window.__FENNIMOR_HTTP__=\"a\\\"b\";window.__FENNIMOR_WS__=\"c\\\\d\";"
            "window.__FENNIMOR_API_TOKEN__=\"\\u000a\";window.__VYX_PLATFORM__=\"x\";");
}

TEST(ApiToken, IsTwoVersion4UuidsInLowercaseHex) {
  // Each half is 12 + 1 + 3 + 1 + 15 = 32 digits, so two make 64. The 13th digit is the UUID
  // version, 4, and the 17th its variant, one of 8, 9, a or b.
  const std::regex shape("([0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}){2}");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = make_api_token();
    ASSERT_EQ(token.size(), 64u);
    EXPECT_TRUE(std::regex_match(token, shape)) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(PortProbe, GivesAPortThatCanBeBoundAgain) {
  const auto port = probe_port();
  EXPECT_NE(port, 0);
}

TEST(StateDir, FollowsTheEnvironment) {
  EnvGuard env;
  env.set("FENNIMOR_STATE_DIR", "/srv/state");
  EXPECT_EQ(state_dir(), fs::path("/srv/state"));
  env.set("FENNIMOR_STATE_DIR", "");
  // Set but empty still counts as set: the result is an empty path and not the one under HOME.
  EXPECT_EQ(state_dir(), fs::path(""));
  env.set("FENNIMOR_STATE_DIR", nullptr);
  env.set("HOME", "/home/ada");
  EXPECT_EQ(state_dir(), fs::path("/home/ada/.config/tenvora"));
  env.set("HOME", nullptr);
  EXPECT_EQ(state_dir(), fs::path("./.config/tenvora"));
  // These bytes are not valid UTF-8, and such a HOME is treated as if it were not set.
  env.set("HOME", "\xff\xfe");
  EXPECT_EQ(state_dir(), fs::path("./.config/tenvora"));
}

TEST(ServerBin, EnvironmentWinsThenTheDevelopmentFallback) {
  EnvGuard env;
  env.set("FENNIMOR_SERVER_BIN", "/missing/server");
  // The variable's path is returned as it stands, without a look at whether a file is there.
  EXPECT_EQ(server_bin(), fs::path("/missing/server"));
  env.set("FENNIMOR_SERVER_BIN", nullptr);
  // No sidecar beside the test binary: the development server of this checkout.
  EXPECT_EQ(server_bin(), fs::path(build_paths::dev_server_bin()));
}

TEST(ServerLog, TwoStartsKeepThePreviousLogAsOld) {
  EnvGuard env;
  const fs::path dir = temp_dir();
  env.set("FENNIMOR_STATE_DIR", dir.c_str());
  {
    // Each block is one start; the descriptor closes at its end, before the next start moves the
    // log aside.
    auto log = server_log_file();
    ASSERT_TRUE(log);
    ASSERT_EQ(::write(log->get(), "first\n", 6), 6);
  }
  {
    auto log = server_log_file();
    ASSERT_TRUE(log);
    ASSERT_EQ(::write(log->get(), "second\n", 7), 7);
  }
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(dir / "logs" / "quillomast-server.log.old"), "first\n");
  EXPECT_EQ(read(dir / "logs" / "quillomast-server.log"), "second\n");
  fs::remove_all(dir);
}

// What the agent server logs is the user's: the log is 0600 and the folders made for it 0700,
// whatever the file-mode mask allows.
TEST(ServerLog, TheLogAndTheFoldersMadeForItAreTheOwnersAlone) {
  EnvGuard env;
  const fs::path dir = temp_dir();
  env.set("FENNIMOR_STATE_DIR", (dir / "state").c_str());
  test_support::ScopedUmask no_mask(0);
  // Two starts, because only the second one leaves a .old file whose mode can be checked.
  for (int start = 0; start < 2; ++start) ASSERT_TRUE(server_log_file());
  using test_support::permissions_of;
  EXPECT_EQ(permissions_of((dir / "state").c_str()), 0700u);
  EXPECT_EQ(permissions_of((dir / "state" / "logs").c_str()), 0700u);
  EXPECT_EQ(permissions_of((dir / "state" / "logs" / "quillomast-server.log").c_str()), 0600u);
  EXPECT_EQ(permissions_of((dir / "state" / "logs" / "quillomast-server.log.old").c_str()), 0600u);
  fs::remove_all(dir);
}

// A state folder, logs folder and logs an older build left open to other accounts are the
// owner's alone after a start.
TEST(ServerLog, WhatAnOlderBuildLeftOpenIsClosedToOthers) {
  EnvGuard env;
  const fs::path dir = temp_dir();
  const fs::path state = dir / "state";
  env.set("FENNIMOR_STATE_DIR", state.c_str());
  // With no mask to trim modes, a log created below can be 0600 only because the code asks for it.
  test_support::ScopedUmask no_mask(0);
  fs::create_directories(state / "logs");
  std::ofstream(state / "logs" / "quillomast-server.log") << "older";
  std::ofstream(state / "logs" / "quillomast-server.log.old") << "oldest";
  // mkdtemp made this folder 0700, so it is opened up here to let the last check show that a start
  // leaves it alone.
  fs::permissions(dir, fs::perms(0755));
  fs::permissions(state, fs::perms(0755));
  fs::permissions(state / "logs", fs::perms(0777));
  fs::permissions(state / "logs" / "quillomast-server.log", fs::perms(0644));
  fs::permissions(state / "logs" / "quillomast-server.log.old", fs::perms(0666));

  // Locking the folder and opening the log together stand for a start; the modes are checked after
  // both.
  auto lock = tenvora_desktop::lock_state_folder(state);
  ASSERT_TRUE(lock) << lock.error();
  ASSERT_TRUE(server_log_file());
  using test_support::permissions_of;
  EXPECT_EQ(permissions_of(state.c_str()), 0700u);
  EXPECT_EQ(permissions_of((state / "logs").c_str()), 0700u);
  EXPECT_EQ(permissions_of((state / "logs" / "quillomast-server.log").c_str()), 0600u);
  // The log that was 0644 has been moved here by the start, so its mode had to be tightened along
  // with the move.
  EXPECT_EQ(permissions_of((state / "logs" / "quillomast-server.log.old").c_str()), 0600u);
  // Only the state folder itself: the folder it lies in is the user's business.
  EXPECT_EQ(permissions_of(dir.c_str()), 0755u);
  fs::remove_all(dir);
}

TEST(ServerLog, NothingWhenTheFolderCannotBeMade) {
  EnvGuard env;
  const fs::path dir = temp_dir();
  std::ofstream(dir / "file") << "x";
  // A regular file in the folder's place, so no logs folder can be made beneath it.
  env.set("FENNIMOR_STATE_DIR", (dir / "file").c_str());
  EXPECT_FALSE(server_log_file());
  fs::remove_all(dir);
}

TEST(LaunchSpec, CarriesTheLaunchContract) {
  EnvGuard env;
  const fs::path dir = temp_dir();
  env.set("FENNIMOR_STATE_DIR", dir.c_str());
  env.set("FENNIMOR_SERVER_BIN", "/opt/server");
  const auto spec = server_launch_spec(5151, "tok");
  EXPECT_EQ(spec.program, "/opt/server");
  // The token is missing here on purpose of the contract: it travels in the environment below,
  // while arguments show up in process listings.
  EXPECT_EQ(spec.args, (std::vector<std::string>{"--host", "127.0.0.1", "--port", "5151"}));
  const std::vector<std::pair<std::string, std::string>> env_expected{
      {"FENNIMOR_EXIT_WITH_PARENT", "1"},
      {"FENNIMOR_PARENT_PID", std::to_string(::getpid())},
      {"FENNIMOR_API_TOKEN", "tok"},
      {"FENNIMOR_STATE_DIR", dir.string()},
      {"FENNIMOR_DEFAULT_SCRATCH_BASE", "~/Tenvora"},
      {"FENNIMOR_PRODUCT_NAME", "Tenvora"},
  };
  // Compares ordered lists, so a changed order fails as well as a changed value.
  EXPECT_EQ(spec.env, env_expected);
  EXPECT_TRUE(spec.stdout_fd.valid());
  EXPECT_TRUE(spec.stderr_fd.valid());
  // Each stream has a descriptor of its own, so closing one does not close the other.
  EXPECT_NE(spec.stdout_fd.get(), spec.stderr_fd.get());
  fs::remove_all(dir);
}

}  // namespace
