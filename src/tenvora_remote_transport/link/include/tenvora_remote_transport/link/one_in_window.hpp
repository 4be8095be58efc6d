#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tenvora_remote/persisted_device.hpp"

namespace tenvora_remote {
class RemoteCore;
}

namespace tenvora_remote_transport {

// One frame of a kind that a follower keeps in the window at a time: its next page waits until
// the last one has left (accepted by the relay or acknowledged by the phone), and then goes as
// it is by then. A slow link so carries the newest page instead of a backlog of stale ones, and
// a follower never takes more than one place of the window.
class OneInWindow {
 public:
  // Whether the frame last queued still waits in the device's window.
  bool waiting(const tenvora_remote::PersistedDevice& device) const {
    return sequence_ && *sequence_ > device.last_relay_accepted_sequence;
  }
  // The same for the route's device as the core holds it; a route gone has nothing waiting.
  bool waiting(tenvora_remote::RemoteCore& core, const std::string& route_id) const;
  void queued(std::uint64_t sequence) { sequence_ = sequence; }

 private:
  std::optional<std::uint64_t> sequence_;
};

}  // namespace tenvora_remote_transport
