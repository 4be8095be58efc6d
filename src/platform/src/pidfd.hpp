#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform::detail {

// A descriptor naming this one process, close-on-exec, or -1 with errno set. A signal sent
// through it reaches the process it was opened for or nobody, never a later holder of its number.
inline int pidfd_open(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

inline int pidfd_send_signal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace platform::detail
