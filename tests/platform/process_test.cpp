#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/process.hpp"

namespace {

using platform::ChildSpec;
using platform::Fd;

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

// The process state letter from /proc, or nothing once the pid is gone.
std::optional<char> state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const auto close = line.rfind(')');
  return line.at(close + 2);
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
  std::optional<char> state = state_of(child->pid());
  while (state && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = state_of(child->pid());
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
  while (state_of(child->pid()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(state_of(child->pid()).has_value());
}

TEST(RunToCompletion, CapturesOutputAndStatus) {
  auto ok = platform::run_to_completion("sh", {"-c", "printf 'Ada Mac'"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->exit_status, 0);
  EXPECT_EQ(ok->output, "Ada Mac");
  auto failing = platform::run_to_completion("sh", {"-c", "exit 3"});
  ASSERT_TRUE(failing);
  EXPECT_EQ(failing->exit_status, 3);
  EXPECT_FALSE(platform::run_to_completion("/nonexistent/tool", {}));
}

}  // namespace
