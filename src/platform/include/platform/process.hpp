#pragma once

#include <sys/types.h>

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

// A started child. Reaped in the background once it ends, so none lingers as a zombie.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  pid_t pid() const { return pid_; }
  void kill() const;  // SIGKILL, errors ignored

 private:
  pid_t pid_;
};

// Starts the child with standard input on the null device. The error is the system's text.
tenvora::Result<Child> spawn(ChildSpec spec);

struct Finished {
  int exit_status = -1;  // -1 when killed by a signal
  std::string output;
};

// Runs a short program to completion, capturing standard output.
tenvora::Result<Finished> run_to_completion(const std::string& program,
                                            const std::vector<std::string>& args);

}  // namespace platform
