/*
 * Checks the keep-awake switch: the preference kept in desktop.json, the helper process that runs
 * while it is on, and what start-up and exit do with both. Environment overrides lead the code to
 * a temporary state folder and to a script in the helper's place. Each run of the script adds a
 * line to a record file, from which the tests learn how many processes were started and which pid
 * to watch.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "../support/umask.hpp"
#include "desktop/keep_awake.hpp"
#include "desktop/startup.hpp"
#include "fake_app.hpp"
#include "process_watch.hpp"

namespace {

using namespace tenvora_desktop;
using test_support::EnvOverride;
using test_support::eventually;
using test_support::lines_of;
using test_support::process_gone;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using test_support::write_script;

// A state directory of its own and a stand-in helper that records its pid and arguments and
// stays alive until killed.
class KeepAwakeTest : public ::testing::Test {
 protected:
  KeepAwakeTest() {
    // exec turns the shell into sleep under the same pid, so the recorded pid is the one that has
    // to vanish. A sleep started as a child would have its own pid and survive a kill of the
    // script.
    write_script(helper_, "echo \"$$ $*\" >> '" + record_.string() + "'\nexec sleep 300\n");
  }

  std::filesystem::path pref() const { return state_ / "desktop.json"; }

  // One line per helper started: its pid and its arguments.
  std::vector<std::string> started() const { return lines_of(record_); }

  // Gives the pid on the count-th line, counting from 1, or -1 if it never came, since EXPECT_TRUE
  // does not end the function. stoi stops at the space, so "4711 4700" gives 4711.
  pid_t wait_for_helper(std::size_t count) const {
    EXPECT_TRUE(eventually([&] { return started().size() >= count; }));
    const auto lines = started();
    return lines.size() < count ? -1 : std::stoi(lines[count - 1]);
  }

  // The order of these members matters: the paths are built from dir_ and the overrides from the
  // paths. On the way out the overrides end before the folder goes.
  TempDir dir_;
  // Two levels that do not exist yet, so code that writes the preference has to create both.
  std::filesystem::path state_ = dir_.path / "state" / "nested";
  std::filesystem::path helper_ = dir_.path / "helper";
  std::filesystem::path record_ = dir_.path / "started";
  EnvOverride state_env_{"FENNIMOR_STATE_DIR", state_.string()};
  EnvOverride helper_env_{"TENVORA_TEST_KEEP_AWAKE_BIN", helper_.string()};
};

TEST_F(KeepAwakeTest, PreferenceIsOnOnlyForABooleanTrueMember) {
  struct Case {
    std::optional<std::string> file;
    bool on;
  };
  // Besides a missing or broken file, these rule out text after the object, a string or number in
  // place of true, an object wrapped in an array, and a bare true.
  const Case cases[] = {
      {std::nullopt, false},
      {"not json", false},
      {R"({"keep_awake":true} x)", false},
      {R"({"keep_awake":"true"})", false},
      {R"({"keep_awake":1})", false},
      {R"([{"keep_awake":true}])", false},
      {"true", false},
      {R"({"other":true})", false},
      {R"({"keep_awake":false})", false},
      {R"({"keep_awake":true})", true},
      {R"( { "other": [1, 2], "keep_awake" : true } )", true},
  };
  for (const auto& c : cases) {
    // Each case starts without the folder, so a file from the case before cannot answer for the
    // missing one.
    std::filesystem::remove_all(state_);
    if (c.file) {
      std::filesystem::create_directories(state_);
      write_file(pref(), *c.file);
    }
    EXPECT_EQ(read_keep_awake_pref(), c.on) << c.file.value_or("(missing)");
  }
}

TEST_F(KeepAwakeTest, WritingKeepsOnlyTheOutcomeInCompactForm) {
  std::filesystem::create_directories(state_);
  write_file(pref(), R"({"keep_awake":false,"theme":"dark"})");
  KeepAwake state;
  EXPECT_TRUE(set_keep_awake(state, true));
  // The file is replaced as a whole, so the theme member is gone.
  EXPECT_EQ(read_file(pref()), R"({"keep_awake":true})");
  EXPECT_TRUE(read_keep_awake_pref());
  EXPECT_FALSE(set_keep_awake(state, false));
  EXPECT_EQ(read_file(pref()), R"({"keep_awake":false})");
}

TEST_F(KeepAwakeTest, OffWhenAlreadyOffStillRewritesAndCreatesTheFolder) {
  KeepAwake state;
  ASSERT_FALSE(std::filesystem::exists(state_));
  test_support::ScopedUmask no_mask(0);
  EXPECT_FALSE(set_keep_awake(state, false));
  EXPECT_EQ(read_file(pref()), R"({"keep_awake":false})");
  EXPECT_TRUE(started().empty());
  // The state folder is the owner's alone, whatever the mask allows.
  EXPECT_EQ(test_support::permissions_of(state_.c_str()), 0700u);
  EXPECT_EQ(test_support::permissions_of(state_.parent_path().c_str()), 0700u);
}

TEST_F(KeepAwakeTest, SwitchingOnTwiceStartsOneHelperAndOffKillsIt) {
  KeepAwake state;
  EXPECT_TRUE(set_keep_awake(state, true));
  EXPECT_TRUE(set_keep_awake(state, true));
  EXPECT_TRUE(get_keep_awake(state));
  const pid_t pid = wait_for_helper(1);
  ASSERT_GT(pid, 0);
  // The helper is told the shell's pid so it can tell whether its parent is still there.
  EXPECT_EQ(started(),
            std::vector<std::string>{std::to_string(pid) + " " + std::to_string(::getpid())});
  // The guard has to hold the very process that wrote the record.
  EXPECT_EQ(state.guard->pid(), pid);
  EXPECT_FALSE(process_gone(pid));

  EXPECT_FALSE(set_keep_awake(state, false));
  EXPECT_FALSE(get_keep_awake(state));
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
}

TEST_F(KeepAwakeTest, AFailedStartAnswersFalseAndStoresFalse) {
  // Replaces the fixture's helper with a path where nothing exists, so the start itself fails.
  EnvOverride missing("TENVORA_TEST_KEEP_AWAKE_BIN", (dir_.path / "no-such-helper").string());
  KeepAwake state;
  EXPECT_FALSE(set_keep_awake(state, true));
  EXPECT_FALSE(get_keep_awake(state));
  // What is stored is the outcome and not the wish, so the next start-up does not try again.
  EXPECT_EQ(read_file(pref()), R"({"keep_awake":false})");
  EXPECT_FALSE(start_keep_awake().has_value());
}

TEST_F(KeepAwakeTest, ExitKillsTheHelperAndTheServerOnce) {
  test_support::FakeApp app;
  auto keep_awake = std::make_shared<KeepAwake>();
  keep_awake->guard = start_keep_awake();
  ASSERT_TRUE(keep_awake->guard);
  // The application shares ownership, and the test keeps its own pointer to look at the guard
  // after the exit events.
  app.state().manage(keep_awake);
  auto server = std::make_shared<ServerProcess>();
  platform::ChildSpec spec;
  spec.program = helper_.string();
  spec.args = {"server"};
  auto child = platform::spawn(std::move(spec));
  ASSERT_TRUE(child);
  server->child = std::move(*child);
  app.state().manage(server);
  // Either process may write its line first, so the two pids could be swapped. That does no harm,
  // as both have to be gone in the end.
  const pid_t helper_pid = wait_for_helper(1);
  const pid_t server_pid = wait_for_helper(2);

  on_run_event(app, fw::RunEvent::ExitRequested);
  EXPECT_FALSE(keep_awake->guard);
  EXPECT_FALSE(server->child);
  EXPECT_TRUE(eventually([&] { return process_gone(helper_pid) && process_gone(server_pid); }));
  // The second event finds the guard and the child already empty. The count below shows that
  // nothing was started again.
  on_run_event(app, fw::RunEvent::Exit);
  EXPECT_EQ(started().size(), 2u);
}

TEST_F(KeepAwakeTest, StartUpRestoresFromThePreferenceWithoutRewritingIt) {
  std::filesystem::create_directories(state_);
  write_file(pref(), R"({"keep_awake":false,"other":1})");
  EXPECT_FALSE(restore_keep_awake()->guard);
  EXPECT_TRUE(started().empty());

  write_file(pref(), R"({"keep_awake":true,"other":1})");
  auto state = restore_keep_awake();
  ASSERT_TRUE(state->guard);
  EXPECT_EQ(wait_for_helper(1), state->guard->pid());
  // Start-up only reads the file, so the member that set_keep_awake would drop is still there.
  EXPECT_EQ(read_file(pref()), R"({"keep_awake":true,"other":1})");
}

}  // namespace
