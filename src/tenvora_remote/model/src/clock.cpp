#include "tenvora_remote/clock.hpp"

namespace tenvora_remote {

std::uint64_t millis_since_epoch(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto since = at.time_since_epoch();
  if (since <= system_clock::duration::zero()) return 0;
  // A positive signed 64-bit millisecond count always fits the unsigned result, so the
  // saturation for counts beyond 64 bits cannot arise with this clock.
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(since).count());
}

std::uint64_t now_millis() {
  return millis_since_epoch(std::chrono::system_clock::now());
}

}  // namespace tenvora_remote
