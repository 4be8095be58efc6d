#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "../support/eventually.hpp"
#include "../support/process_state.hpp"
#include "../support/temp_dir.hpp"
#include "platform/broken_pipes.hpp"
#include "platform/computer_name.hpp"
#include "platform/process.hpp"

namespace {

using namespace std::chrono_literals;
using platform::ChildSpec;
using platform::Fd;
using test_support::eventually;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// Reads what a child wrote into a pipe, until it closes its end.
std::string drain(Fd& read_end) {
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(read_end.get(), buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

std::pair<Fd, Fd> make_pipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {Fd(fds[0]), Fd(fds[1])};
}

TEST(Spawn, MissingProgramReportsTheSystemError) {
  ChildSpec spec;
  spec.program = "/nonexistent/quillomast-server";
  auto child = platform::spawn(std::move(spec));
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "No such file or directory (os error 2)");
}

TEST(Spawn, AddsAndReplacesEnvironmentAndWiresTheStreams) {
  setenv("TENVORA_SPAWN_TEST_KEEP", "kept", 1);
  setenv("TENVORA_SPAWN_TEST_REPLACE", "old", 1);
  auto [out_read, out_write] = make_pipe();
  auto [err_read, err_write] = make_pipe();
  ChildSpec spec;
  spec.program = "sh";
  spec.args = {
      "-c",
      "echo \"$TENVORA_SPAWN_TEST_KEEP $TENVORA_SPAWN_TEST_REPLACE $TENVORA_SPAWN_TEST_NEW\";"
      " cat; echo problem >&2"};
  spec.env = {{"TENVORA_SPAWN_TEST_REPLACE", "new"}, {"TENVORA_SPAWN_TEST_NEW", "added"}};
  spec.stdout_fd = std::move(out_write);
  spec.stderr_fd = std::move(err_write);
  auto child = platform::spawn(std::move(spec));
  ASSERT_TRUE(child) << child.error();
  // Standard input is the null device, so cat ends at once.
  EXPECT_EQ(drain(out_read), "kept new added\n");
  EXPECT_EQ(drain(err_read), "problem\n");
}

TEST(Spawn, FinishedChildrenAreReapedNotLeftAsZombies) {
  ChildSpec spec;
  spec.program = "true";
  auto child = platform::spawn(std::move(spec));
  ASSERT_TRUE(child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::optional<char> state = test_support::process_state(child->pid());
  while (state && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = test_support::process_state(child->pid());
  }
  EXPECT_FALSE(state.has_value()) << "still in the process table as " << *state;
}

TEST(Spawn, KillEndsAChildThatWouldRunOn) {
  ChildSpec spec;
  spec.program = "sleep";
  spec.args = {"60"};
  auto child = platform::spawn(std::move(spec));
  ASSERT_TRUE(child);
  child->kill();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (test_support::process_state(child->pid()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(test_support::process_state(child->pid()).has_value());
}

bool gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(RunToCompletion, CapturesOutputAndStatus) {
  auto ok = platform::run_to_completion("sh", {"-c", "printf 'Ada Mac'"}, 30s);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->exit_status, 0);
  EXPECT_EQ(ok->output, "Ada Mac");
  auto failing = platform::run_to_completion("sh", {"-c", "exit 3"}, 30s);
  ASSERT_TRUE(failing);
  EXPECT_EQ(failing->exit_status, 3);
  EXPECT_FALSE(platform::run_to_completion("/nonexistent/tool", {}, 30s));
}

// A program that does not end within the limit is killed and reaped, whether its output goes
// on or has ended, and the caller is answered at the limit.
TEST(RunToCompletion, AProgramStillRunningAtTheLimitIsKilled) {
  test_support::TempDir dir;
  const std::string pid_file = (dir.path / "pid").string();
  const char* scripts[] = {
      "echo $$ > '%s'; echo started; exec sleep 60",
      "echo $$ > '%s'; exec >&-; exec sleep 60",
  };
  for (const char* script : scripts) {
    char command[512];
    std::snprintf(command, sizeof command, script, pid_file.c_str());
    const auto began = std::chrono::steady_clock::now();
    auto finished = platform::run_to_completion("sh", {"-c", command}, 200ms);
    ASSERT_FALSE(finished) << script;
    EXPECT_EQ(finished.error(), "sh did not finish within 200 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << script;
    std::ifstream in(pid_file);
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid) << script;
    EXPECT_TRUE(gone(pid)) << script;
  }
}

// hostnamectl from PATH: its answer as printed, or nothing when it fails or does not answer in
// time.
TEST(ComputerName, IsTheQuerysAnswerWithinTheLimit) {
  test_support::TempDir dir;
  struct PathFirst {
    explicit PathFirst(const std::filesystem::path& folder) : saved(std::getenv("PATH")) {
      ::setenv("PATH", (folder.string() + ":" + saved).c_str(), 1);
    }
    ~PathFirst() { ::setenv("PATH", saved.c_str(), 1); }
    std::string saved;
  } path_first(dir.path);
  struct Case {
    const char* script;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {R"(printf 'Ada\047s Desk\n')", "Ada's Desk\n"},
      {"exit 1", std::nullopt},
      {R"(printf '\377')", std::nullopt},
      {"exec sleep 60", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto stub = dir.path / "hostnamectl";
    std::ofstream(stub) << "#!/bin/sh\n" << c.script << "\n";
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::query_computer_name(200ms), c.name) << c.script;
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << c.script;
  }
}

// Whether the SigIgn line of /proc/<pid>/status names SIGPIPE.
bool ignores_sigpipe(const std::string& status) {
  const auto at = status.find("SigIgn:");
  if (at == std::string::npos) return false;
  const unsigned long long ignored = std::stoull(status.substr(at + 7), nullptr, 16);
  return (ignored >> (SIGPIPE - 1)) & 1;
}

// The shell ignores SIGPIPE, so a write to a closed pipe fails instead of ending it; what it
// starts has the default action back.
TEST(BrokenPipes, TheShellIgnoresThemAndItsChildrenDoNot) {
  struct sigaction before {};
  ::sigaction(SIGPIPE, nullptr, &before);
  platform::ignore_broken_pipes();

  auto [read_end, write_end] = make_pipe();
  read_end = Fd();
  EXPECT_EQ(::write(write_end.get(), "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);

  std::ifstream own("/proc/self/status");
  EXPECT_TRUE(ignores_sigpipe(std::string(std::istreambuf_iterator<char>(own), {})));

  auto [out_read, out_write] = make_pipe();
  ChildSpec spec;
  spec.program = "cat";
  spec.args = {"/proc/self/status"};
  spec.stdout_fd = std::move(out_write);
  ASSERT_TRUE(platform::spawn(std::move(spec)));
  const std::string spawned = drain(out_read);
  EXPECT_NE(spawned.find("SigIgn:"), std::string::npos);
  EXPECT_FALSE(ignores_sigpipe(spawned));

  auto ran = platform::run_to_completion("cat", {"/proc/self/status"}, 30s);
  ASSERT_TRUE(ran);
  EXPECT_NE(ran->output.find("SigIgn:"), std::string::npos);
  EXPECT_FALSE(ignores_sigpipe(ran->output));
  ::sigaction(SIGPIPE, &before, nullptr);
}

constexpr int kNoNamespace = 77;

// Runs `body` as the first process of a PID namespace of its own (and of a user namespace where
// this account may not make one alone), where the next process number can be chosen; its exit
// status, or nothing when no such namespace can be had here.
std::optional<int> in_own_pid_namespace(int (*body)()) {
  const pid_t outer = ::fork();
  if (outer == 0) {
    if (::unshare(CLONE_NEWPID) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0)
      ::_exit(kNoNamespace);
    const pid_t first = ::fork();
    if (first == 0) ::_exit(body());
    int status = 0;
    if (first < 0 || ::waitpid(first, &status, 0) < 0) ::_exit(kNoNamespace);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  }
  int status = 0;
  ::waitpid(outer, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == kNoNamespace) return std::nullopt;
  return WEXITSTATUS(status);
}

// A child that ended and was reaped, then a bystander given its number: killing the child must
// not reach the bystander. 0 when it is spared, 1 when it was hit.
int kill_after_the_number_is_reused() {
  ChildSpec spec;
  spec.program = "true";
  auto child = platform::spawn(std::move(spec));
  if (!child) return kNoNamespace;
  const pid_t number = child->pid();
  if (!eventually([&] { return gone(number); })) return kNoNamespace;
  {
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    last << number - 1;
    last.close();
    if (!last) return kNoNamespace;
  }
  const pid_t bystander = ::fork();
  if (bystander == 0) {
    for (;;) ::pause();
  }
  if (bystander != number) {
    ::kill(bystander, SIGKILL);
    ::waitpid(bystander, nullptr, 0);
    return kNoNamespace;
  }
  child->kill();
  ::kill(bystander, SIGTERM);
  int status = 0;
  ::waitpid(bystander, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM ? 0 : 1;
}

TEST(Spawn, KillNeverReachesAProcessThatTookTheNumberOfAReapedChild) {
  if (kThreadSanitizer) GTEST_SKIP() << "TSan cannot follow threads started after a fork";
  const auto outcome = in_own_pid_namespace(kill_after_the_number_is_reused);
  if (!outcome) GTEST_SKIP() << "no PID namespace whose next process number can be chosen";
  EXPECT_EQ(*outcome, 0) << "the kill reached the process that reused the number";
}

}  // namespace
