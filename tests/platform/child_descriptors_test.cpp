// A child gets its three standard streams and nothing else the shell holds, whichever way it is
// started, even a descriptor opened without close-on-exec (as a library may).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "../support/eventually.hpp"
#include "../support/temp_dir.hpp"
#include "platform/opener.hpp"
#include "platform/process.hpp"

namespace {

using namespace std::chrono_literals;
using platform::Fd;

// Prints each open descriptor above 2 of the shell running it, but the script it reads; the
// test for each is a builtin, so the listing opens nothing of its own.
constexpr const char* kListDescriptors =
    "self=$(readlink -f \"$0\"); for n in $(seq 3 1023); do [ -e /proc/$$/fd/$n ] || continue; "
    "t=$(readlink /proc/$$/fd/$n); [ \"$t\" = \"$self\" ] || echo \"$n $t\"; done; echo end";

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Descriptors of the kinds that leaked: a socket and both ends of a pipe, all inheritable.
struct Inheritable {
  Inheritable() {
    socket = Fd(::socket(AF_INET, SOCK_STREAM, 0));
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pipe_read = Fd(fds[0]);
    pipe_write = Fd(fds[1]);
    EXPECT_TRUE(socket.valid());
    for (const Fd* fd : {&socket, &pipe_read, &pipe_write})
      EXPECT_EQ(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC, 0) << "the fixture's descriptor leaks";
  }
  Fd socket, pipe_read, pipe_write;
};

// Each way the shell starts a program; what the program printed.
struct Way {
  const char* name;
  std::function<std::string(const test_support::TempDir&)> run;
};

std::string through_spawn(const test_support::TempDir& dir) {
  const auto out = dir.path / "out";
  platform::ChildSpec spec;
  spec.program = "sh";
  spec.args = {"-c", std::string("exec >'") + out.string() + "'; " + kListDescriptors};
  auto child = platform::spawn(std::move(spec));
  EXPECT_TRUE(child) << child.error();
  EXPECT_TRUE(test_support::eventually([&] { return read_all(out).ends_with("end\n"); }));
  return read_all(out);
}

std::string through_run_to_completion(const test_support::TempDir&) {
  auto finished = platform::run_to_completion("sh", {"-c", kListDescriptors}, 30s);
  EXPECT_TRUE(finished) << finished.error();
  return finished ? finished->output : "";
}

// The opener runs xdg-open from the search path; a stand-in there lists what it was given.
std::string through_opener(const test_support::TempDir& dir) {
  const auto bin = dir.path / "bin";
  const auto out = dir.path / "opened";
  std::filesystem::create_directories(bin);
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nexec >'" << out.string() << "'\n" << kListDescriptors << "\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  auto opened = platform::open_with_default_handler("https://example.com/");
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(opened) << opened.error();
  EXPECT_TRUE(test_support::eventually([&] { return read_all(out).ends_with("end\n"); }));
  return read_all(out);
}

TEST(ChildDescriptors, AChildHoldsOnlyItsStandardStreams) {
  const Inheritable held;
  const Way ways[] = {
      {"spawn", through_spawn},
      {"run_to_completion", through_run_to_completion},
      {"the opener", through_opener},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const test_support::TempDir dir("tenvora-fds");
    EXPECT_EQ(way.run(dir), "end\n");
  }
}

}  // namespace
