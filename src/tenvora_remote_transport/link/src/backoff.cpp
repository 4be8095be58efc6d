/*
 * Hands out the current pause and doubles the next one up to kMaxSeconds; a connection that lived
 * resets both to one second.
 */
#include "tenvora_remote_transport/link/backoff.hpp"

#include <algorithm>

namespace tenvora_remote_transport {

std::uint32_t Backoff::after_failure() {
  const std::uint32_t pause = seconds_;
  seconds_ = std::min(2 * seconds_, kMaxSeconds);
  return pause;
}

std::uint32_t Backoff::after_connection(bool link_alive) {
  if (!link_alive) return after_failure();
  seconds_ = 1;
  return 1;
}

}  // namespace tenvora_remote_transport
