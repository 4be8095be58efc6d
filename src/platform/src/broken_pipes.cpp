/*
 * Sets one process-wide SIGPIPE disposition, which all threads share and executed children inherit
 * unless reset.
 */
#include "platform/broken_pipes.hpp"

#include <signal.h>

namespace platform {

void ignore_broken_pipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace platform
