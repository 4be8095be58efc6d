#pragma once

#include <cstdint>

namespace tenvora_remote_transport {

// The pause before the next attempt: doubles after each failure up to 30 s, back to 1 s once a
// connection showed it worked.
class Backoff {
 public:
  static constexpr std::uint32_t kMaxSeconds = 30;

  std::uint32_t current() const { return seconds_; }
  // The pause to take now after a failed attempt; the next one is longer.
  std::uint32_t after_failure();
  // The pause to take after leaving a connection.
  std::uint32_t after_connection(bool link_alive);

 private:
  std::uint32_t seconds_ = 1;
};

}  // namespace tenvora_remote_transport
