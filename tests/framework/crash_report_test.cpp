/*
 * Crashes child processes on purpose and checks what the crash handler leaves behind. run_child
 * forks, installs the handler for a folder, runs the given crash and hands back the wait status
 * and captured standard error, which the parent compares with the report files. Later tests play
 * the next start of the program, which finds the last report through a marker file, makes its
 * names readable and drops old reports. The two crash fixtures skip their tests under a sanitizer;
 * the folder test, whose child ends normally, still runs.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_dir.hpp"
#include "../support/umask.hpp"
#include "framework/crash/crash_report.hpp"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// How a crashing child ended: its wait status and everything it wrote to standard error.
struct Ended {
  int status = 0;
  std::string error_output;
};

// Runs `crash` in a child process whose crash reports go to `folder`, on a thread named
// "crash-test".
Ended run_child(const fs::path& folder, const std::function<void()>& crash) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  // The child ends in the crash or in _exit, so it does not return into the test runner, where it
  // would run the remaining tests and the parent's exit handlers a second time.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    pthread_setname_np(pthread_self(), "crash-test");
    fw::crash::install(folder);
    crash();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  Ended ended;
  char buffer[4096];
  // Reading 0 means that the last write end is closed, which is why the parent gave up its own
  // first. Draining comes before waitpid because a child stuck on a full pipe would never end. A
  // read broken off by a signal is tried again.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      ended.error_output.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  ::close(pipe_fds[0]);
  ::waitpid(pid, &ended.status, 0);
  return ended;
}

std::vector<fs::path> reports_in(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("crash-", 0) == 0) out.push_back(entry.path());
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The crashes, each in a function of its own so the report can be seen to name it.
[[gnu::noinline]] void write_nowhere() {
  // The pointer itself is volatile too, so the compiler cannot assume it is null and drop or
  // replace the store.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

[[gnu::noinline]] void divide_by_zero() {
  // Volatile operands keep the division for run time, where x86 answers an integer division by
  // zero with SIGFPE.
  volatile int zero = 0;
  volatile int dividend = 7;
  volatile int quotient = dividend / zero;
  (void)quotient;
}

[[gnu::noinline]] void abort_now() {
  std::abort();
}

[[gnu::noinline]] void raise_bus_error() {
  ::raise(SIGBUS);
}

[[gnu::noinline]] void trap_now() {
  __builtin_trap();
}

// Each call holds at least 1024 bytes, so an 8 MiB stack is gone within 8192 calls. Reading
// frame[0] after the inner call keeps this from becoming a tail call that would reuse one frame.
[[gnu::noinline]] int recurse_forever(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return frame[0];  // never: the stack runs out first
  return recurse_forever(depth + 1) + frame[0];
}

[[gnu::noinline]] void overflow_the_stack() {
  (void)recurse_forever(0);
}

[[gnu::noinline]] void throw_unhandled() {
  throw std::runtime_error("told to stop");
}

// The function field is both the text sought in the report and the test's name suffix, so it has
// to be unique and a plain identifier. Signal names would clash, since two rows expect SIGSEGV.
// For the stack overflow it names the recursing function, not the one that starts it.
struct FatalCase {
  const char* name;
  void (*crash)();
  int signal;
  const char* function;
};

class CrashReport : public ::testing::TestWithParam<FatalCase> {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "the sanitizer reports crashes in this build";
  }
  test_support::TempDir dir{"tenvora-crash"};
};

// Each fatal signal writes one report naming the signal, the thread and the function that
// failed, to standard error and to a file, and the process still ends with that signal.
TEST_P(CrashReport, AFatalSignalLeavesOneReportAndEndsTheProcessWithIt) {
  const FatalCase& c = GetParam();
  const Ended ended = run_child(dir.path, c.crash);
  ASSERT_TRUE(WIFSIGNALED(ended.status)) << ended.error_output;
  EXPECT_EQ(WTERMSIG(ended.status), c.signal);

  const std::string headline = std::string("[tenvora] crashed: ") + c.name;
  EXPECT_EQ(occurrences(ended.error_output, "[tenvora] crashed: "), 1u) << ended.error_output;
  EXPECT_NE(ended.error_output.find(headline), std::string::npos) << ended.error_output;
  EXPECT_NE(ended.error_output.find("thread: crash-test"), std::string::npos);
  EXPECT_NE(ended.error_output.find(c.function), std::string::npos) << ended.error_output;

  const auto reports = reports_in(dir.path);
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = read_file(reports[0]);
  EXPECT_NE(report.find(headline), std::string::npos) << report;
  EXPECT_NE(report.find("thread: crash-test"), std::string::npos) << report;
  EXPECT_NE(report.find("backtrace:\n  #0 "), std::string::npos) << report;
  EXPECT_NE(report.find(c.function), std::string::npos) << report;
  // A source file name followed by a colon shows that frames were resolved to source positions,
  // not just to function names.
  EXPECT_NE(report.find("crash_report_test.cpp:"), std::string::npos) << report;
  EXPECT_NE(ended.error_output.find("report: " + reports[0].string()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CrashReport,
    ::testing::Values(FatalCase{"SIGSEGV", write_nowhere, SIGSEGV, "write_nowhere"},
                      FatalCase{"SIGFPE", divide_by_zero, SIGFPE, "divide_by_zero"},
                      FatalCase{"SIGABRT", abort_now, SIGABRT, "abort_now"},
                      FatalCase{"SIGBUS", raise_bus_error, SIGBUS, "raise_bus_error"},
                      FatalCase{"SIGILL", trap_now, SIGILL, "trap_now"},
                      // On the alternate stack, as the thread's own is used up.
                      FatalCase{"SIGSEGV", overflow_the_stack, SIGSEGV, "recurse_forever"}),
    [](const auto& info) { return std::string(info.param.function); });

class CrashReportOf : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "the sanitizer reports crashes in this build";
  }
  test_support::TempDir dir{"tenvora-crash"};
};

// std::terminate reports the exception under way once; its abort adds no second report.
TEST_F(CrashReportOf, AnUncaughtExceptionIsReportedOnce) {
  // The throw happens on a new thread because the forked child still has the test runner's frames
  // on its main stack, and GoogleTest catches exceptions by default. An exception that leaves a
  // thread's function goes straight to std::terminate.
  const Ended ended = run_child(dir.path, [] { std::thread([] { throw_unhandled(); }).join(); });
  ASSERT_TRUE(WIFSIGNALED(ended.status)) << ended.error_output;
  EXPECT_EQ(WTERMSIG(ended.status), SIGABRT);
  EXPECT_EQ(occurrences(ended.error_output, "[tenvora] crashed: "), 1u) << ended.error_output;
  EXPECT_NE(ended.error_output.find(
                "[tenvora] crashed: uncaught exception std::runtime_error: told to stop"),
            std::string::npos)
      << ended.error_output;
  EXPECT_NE(ended.error_output.find("throw_unhandled"), std::string::npos) << ended.error_output;
  ASSERT_EQ(reports_in(dir.path).size(), 1u);
}

TEST_F(CrashReportOf, TerminateWithoutAnExceptionIsReported) {
  const Ended ended = run_child(dir.path, [] { std::terminate(); });
  ASSERT_TRUE(WIFSIGNALED(ended.status));
  EXPECT_EQ(WTERMSIG(ended.status), SIGABRT);
  EXPECT_EQ(occurrences(ended.error_output, "[tenvora] crashed: "), 1u) << ended.error_output;
  EXPECT_NE(ended.error_output.find("std::terminate without an exception"), std::string::npos);
}

// A thread given its own signal stack reports even when its stack is used up, under its name.
TEST_F(CrashReportOf, AnotherThreadIsNamedInTheReport) {
  const Ended ended = run_child(dir.path, [] {
    std::thread([] {
      pthread_setname_np(pthread_self(), "worker-seven");
      // An alternate signal stack belongs to one thread, so the main thread's does not help here.
      // This has to come before the overflow, as the handler could not run on the used-up stack.
      fw::crash::protect_this_thread();
      overflow_the_stack();
    }).join();
  });
  ASSERT_TRUE(WIFSIGNALED(ended.status)) << ended.error_output;
  EXPECT_EQ(WTERMSIG(ended.status), SIGSEGV);
  EXPECT_NE(ended.error_output.find("thread: worker-seven"), std::string::npos)
      << ended.error_output;
  EXPECT_NE(ended.error_output.find("recurse_forever"), std::string::npos);
}

// The next start learns of the crash once, and reads its report with readable names.
TEST_F(CrashReportOf, TheNextStartFindsTheReportOnce) {
  EXPECT_EQ(fw::crash::last_crash_report(dir.path), std::nullopt);
  const Ended ended = run_child(dir.path, write_nowhere);
  ASSERT_TRUE(WIFSIGNALED(ended.status));
  const auto reports = reports_in(dir.path);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(read_file(reports[0]).find("_Z"), std::string::npos) << "mangled when written";

  const auto found = fw::crash::last_crash_report(dir.path);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, reports[0]);
  const std::string report = read_file(*found);
  // The names were mangled at this same path before the lookup, so last_crash_report rewrites the
  // file in place.
  EXPECT_NE(report.find("(anonymous namespace)::write_nowhere()"), std::string::npos) << report;
  EXPECT_NE(report.find("[tenvora] crashed: SIGSEGV"), std::string::npos);
  EXPECT_EQ(fs::status(*found).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The report was still readable after the first lookup; what is used up is the notice of it, so
  // a crash is announced once.
  EXPECT_EQ(fw::crash::last_crash_report(dir.path), std::nullopt);
}

TEST_F(CrashReportOf, OnlyTheNewestReportsAreKept) {
  const auto start = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (int i = 0; i < 12; ++i) {
    const fs::path report = dir.path / ("crash-" + std::to_string(1765500000 + i) + "-7.txt");
    std::ofstream(report) << "[tenvora] crashed: SIGSEGV\n";
    // Times are set by hand, one minute apart from an hour ago, as files written in one loop would
    // be nearly the same age. Names rise in the same order, so reports 0 and 1 are the oldest by
    // either measure and 2 to 11 are the ten kept.
    fs::last_write_time(report, start + std::chrono::minutes(i));
  }
  std::ofstream(dir.path / "last-crash") << "crash-1765500011-7.txt\n";
  std::ofstream(dir.path / "quillomast-server.log") << "kept\n";

  EXPECT_EQ(fw::crash::last_crash_report(dir.path), dir.path / "crash-1765500011-7.txt");
  const auto kept = reports_in(dir.path);
  EXPECT_EQ(kept.size(), 10u);
  EXPECT_FALSE(fs::exists(dir.path / "crash-1765500000-7.txt"));
  EXPECT_FALSE(fs::exists(dir.path / "crash-1765500001-7.txt"));
  EXPECT_TRUE(fs::exists(dir.path / "crash-1765500002-7.txt"));
  EXPECT_TRUE(fs::exists(dir.path / "quillomast-server.log"));
}

// A marker that names no report of this folder leads nowhere, and is gone afterwards.
TEST_F(CrashReportOf, AMarkerNamingNoReportIsIgnored) {
  std::ofstream(dir.path / "crash-1765500000-7.txt") << "report\n";
  // The first name leaves the folder though its last part exists here, the second lacks the crash-
  // prefix, and the third is well formed but has no file behind it.
  for (const char* named :
       {"../crash-1765500000-7.txt", "quillomast-server.log", "crash-1765500099-7.txt", ""}) {
    std::ofstream(dir.path / "last-crash") << named << "\n";
    EXPECT_EQ(fw::crash::last_crash_report(dir.path), std::nullopt) << named;
    EXPECT_FALSE(fs::exists(dir.path / "last-crash"));
  }
}

// Reports name the user's work: the folder made for them (and the state folder above it) is the
// owner's alone, whatever the file-mode mask allows.
TEST(CrashReportFolder, IsMadeTheOwnersAlone) {
  test_support::TempDir dir{"tenvora-crash"};
  // With a mask of 0, inherited by the child, the 0700 checked below can only come from the code
  // that makes the folders.
  test_support::ScopedUmask no_mask(0);
  // Nothing crashes, so the child reaches _exit(0); install alone has made both folders by then.
  const Ended ended = run_child(dir.path / "state" / "logs", [] {});
  ASSERT_TRUE(WIFEXITED(ended.status)) << ended.error_output;
  EXPECT_EQ(test_support::permissions_of((dir.path / "state").c_str()), 0700u);
  EXPECT_EQ(test_support::permissions_of((dir.path / "state" / "logs").c_str()), 0700u);
}

}  // namespace
