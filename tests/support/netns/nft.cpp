/*
 * Runs an nft script in the test's network namespace and returns what nft printed, or an error
 * carrying that output and the script. The script is written to an in-memory file that becomes the
 * child's standard input, while one pipe collects both output streams. The parent reads the pipe
 * to its end before it reaps the child.
 */
#include "netns/nft.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <platform/process.hpp>

#include "netns/own_namespace.hpp"

extern char** environ;

namespace netns_test {

namespace {

using platform::Fd;

// Takes the code as an argument because posix_spawnp returns its error instead of setting errno.
tenvora::Error system_error(const std::string& what, int error) {
  return tenvora::fail(what + ": " + std::strerror(error));
}

tenvora::Result<void> write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return system_error("nft script", errno);
    done += static_cast<std::size_t>(n);
  }
  // A duplicated descriptor shares its file offset, so without the rewind a read through it would
  // start at the end of the script.
  if (::lseek(fd, 0, SEEK_SET) != 0) return system_error("nft script", errno);
  return {};
}

}  // namespace

tenvora::Result<std::string> run_nft(const std::string& script) {
  // Comes before the spawn because a child starts in the network namespace of the thread that
  // creates it.
  auto own = own_network_namespace();
  if (!own) return std::move(own).take_error();

  // The script as a file in memory rather than a pipe: an nft that exits before reading cannot
  // raise SIGPIPE in the test.
  Fd input(::memfd_create("nft-script", MFD_CLOEXEC));
  if (input.get() < 0) return system_error("nft script", errno);
  auto written = write_all(input.get(), script);
  if (!written) return std::move(written).take_error();
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return system_error("nft output", errno);
  Fd read_end(out[0]);
  Fd write_end(out[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);
  const char* argv[] = {"nft", "-f", "/dev/stdin", nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "nft", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return system_error("nft", rc);
  // While the parent holds a write end, the read loop below would never see end of file.
  write_end = Fd();

  std::string output;
  char buffer[4096];
  // Draining comes before waitpid: a child with more output than the pipe holds would block on
  // writing while the parent waited for its exit.
  for (;;) {
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n > 0)
      output.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal counts as failure too, not just a non-zero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return tenvora::fail("nft failed: " + output + "\nscript:\n" + script);
  return output;
}

}  // namespace netns_test
