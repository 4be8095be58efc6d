/*
 * Limits how many frames of one sender wait for release at a time, by holding their sequences
 * until the relay's accepted sequence passes them.
 */
#include "tenvora_remote_transport/link/own_frames.hpp"

#include <algorithm>

#include "tenvora_remote/service/remote_core.hpp"

namespace tenvora_remote_transport {

bool OwnFrames::full(const tenvora_remote::PersistedDevice& device) {
  return room(device) == 0;
}

std::size_t OwnFrames::room(const tenvora_remote::PersistedDevice& device) {
  // Until the incoming sequence reaches after_frame_ there is no room at all.
  if (device.last_incoming_sequence < after_frame_) return 0;
  // Released in order: whatever the relay accepted or the phone acknowledged has left.
  while (!sequences_.empty() && sequences_.front() <= device.last_relay_accepted_sequence)
    sequences_.pop_front();
  return sequences_.size() >= limit_ ? 0 : limit_ - sequences_.size();
}

// Holds back small batches: with a limit of 4 and 10 ready, 3 free places give 0 and 4 give 4.
std::size_t OwnFrames::batch(const tenvora_remote::PersistedDevice& device, std::size_t ready) {
  const std::size_t free = room(device);
  const std::size_t wanted = std::min(ready, limit_);
  return free >= wanted ? std::min(free, ready) : 0;
}

bool OwnFrames::full(tenvora_remote::RemoteCore& core, const std::string& route_id) {
  auto full_now = core.read_device(
      route_id, [this](const tenvora_remote::PersistedDevice& device) { return full(device); });
  // A route that cannot be read counts as not full.
  return full_now && *full_now;
}

}  // namespace tenvora_remote_transport
