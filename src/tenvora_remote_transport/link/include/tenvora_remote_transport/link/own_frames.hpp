#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "tenvora_remote/persisted_device.hpp"

namespace tenvora_remote {
class RemoteCore;
}

namespace tenvora_remote_transport {

// The frames one sender keeps in the route's window at most: it adds another only once one of
// its own has left (accepted by the relay or acknowledged by the phone). A follower keeps one
// page there, so a slow link carries its newest page instead of a backlog of stale ones; a
// stream a few frames, so what it makes meanwhile is coalesced (streamed text) or waits with
// its sender, and the window stays short enough for replies to go out soon.
inline constexpr std::size_t kStreamFramesInWindow = 4;

class OwnFrames {
 public:
  // `after_frame`: the phone frame whose count (saved with the replies that announce the sender)
  // must be saved before the sender adds anything; 0 for none.
  explicit OwnFrames(std::size_t limit, std::uint64_t after_frame = 0)
      : limit_(limit), after_frame_(after_frame) {}

  // Whether as many of its frames as it may keep still wait in the device's window.
  bool full(const tenvora_remote::PersistedDevice& device);
  // The same for the route's device as the core holds it; a route gone has nothing waiting.
  bool full(tenvora_remote::RemoteCore& core, const std::string& route_id);
  // How many more frames it may add to the device's window now.
  std::size_t room(const tenvora_remote::PersistedDevice& device);
  // How many of `ready` events to seal together now: as many as there is room for, once the
  // room takes them all or the whole share; none before, as sealing them as places free one by
  // one would cost a save each.
  std::size_t batch(const tenvora_remote::PersistedDevice& device, std::size_t ready);
  void queued(std::uint64_t sequence) { sequences_.push_back(sequence); }

 private:
  std::size_t limit_;
  std::uint64_t after_frame_;
  std::deque<std::uint64_t> sequences_;
};

}  // namespace tenvora_remote_transport
