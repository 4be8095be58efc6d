#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "tenvora_remote_transport/link/relay_link.hpp"

namespace transport_e2e {

// When the desktop's worker began each attempt on the relay (its status check), seen from its
// connector: what a test counts while the relay cannot be reached and the relay records nothing.
class AttemptLog {
 public:
  using Clock = std::chrono::steady_clock;

  void begun();
  // Attempts begun at or after `since`.
  std::size_t begun_since(Clock::time_point since) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> begun_;
};

// `inner`, noting each attempt in `log`.
std::shared_ptr<tenvora_remote_transport::RelayConnector> logging_connector(
    std::shared_ptr<tenvora_remote_transport::RelayConnector> inner,
    std::shared_ptr<AttemptLog> log);

}  // namespace transport_e2e
