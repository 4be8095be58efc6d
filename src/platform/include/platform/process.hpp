#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tenvora/result.hpp>

namespace platform {

// An open file descriptor, closed when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  ~Fd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  Fd duplicate() const;

 private:
  int fd_ = -1;
};

struct ChildSpec {
  std::string program;  // a name without "/" is looked up on PATH
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) ours
  Fd stdout_fd;                                          // invalid: the null device
  Fd stderr_fd;
  bool new_session = false;
};

// A started child. Reaped in the background once it ends, so none lingers as a zombie; signalled
// through a pidfd, so a process that later takes its number is never hit.
class Child {
 public:
  Child(pid_t pid, Fd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  pid_t pid() const { return pid_; }
  void kill() const;     // SIGKILL while it runs, nothing once it has ended; errors ignored
  bool running() const;  // false once it has ended (reaped or not)
  // Another handle on the same process, with a pidfd of its own: for a watcher on another thread,
  // which must neither hold the owner's lock nor outlive its handle.
  Child watcher() const { return Child(pid_, pidfd_.duplicate()); }

 private:
  pid_t pid_;
  Fd pidfd_;
};

// Starts the child with standard input on the null device and SIGPIPE's default action (the
// shell ignores it; the child's own programs expect it). The child holds its three standard
// streams and no other descriptor of the shell's. The error is the system's text.
tenvora::Result<Child> spawn(ChildSpec spec);

struct Finished {
  int exit_status = -1;  // -1 when killed by a signal
  std::string output;
};

// Runs a short program to completion, capturing standard output. One still running at the limit
// is killed, and the answer is an error.
tenvora::Result<Finished> run_to_completion(const std::string& program,
                                            const std::vector<std::string>& args,
                                            std::chrono::milliseconds limit);

}  // namespace platform
