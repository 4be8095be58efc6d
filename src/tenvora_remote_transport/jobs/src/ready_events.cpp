/*
 * Collects a stream's events in order until the caller takes the batch.
 */
#include "tenvora_remote_transport/jobs/ready_events.hpp"

#include <utility>

namespace tenvora_remote_transport {

bool ReadyEvents::add(tenvora_remote::protocol::EventPayload payload) {
  payloads_.push_back(std::move(payload));
  // Counts the new event: with limit 3, the third returns true.
  return payloads_.size() >= limit_;
}

std::vector<tenvora_remote::protocol::EventPayload> ReadyEvents::take() {
  return std::exchange(payloads_, {});
}

}  // namespace tenvora_remote_transport
