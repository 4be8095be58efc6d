#pragma once

#include <cstddef>
#include <vector>

#include "tenvora_remote/protocol/event_payload.hpp"

namespace tenvora_remote_transport {

// The events a task's stream has made and not yet sealed, sealed together in one save: at most
// as many as the stream may keep in the window, so a batch never takes more places than it may
// use.
class ReadyEvents {
 public:
  explicit ReadyEvents(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}

  // Adds an event after the others; true once the batch is full and must be sealed before the
  // stream makes another.
  bool add(tenvora_remote::protocol::EventPayload payload);
  bool empty() const { return payloads_.empty(); }
  std::size_t size() const { return payloads_.size(); }
  // The batch in the order the events were made, leaving none.
  std::vector<tenvora_remote::protocol::EventPayload> take();

 private:
  std::size_t limit_;
  std::vector<tenvora_remote::protocol::EventPayload> payloads_;
};

// How far a stream reads the agent server ahead while its batch is being saved, so that what the
// messages make joins the next batch: a few messages, and never so many bytes that a phone that
// is away makes the desktop hold the server's output instead of leaving it in the socket.
struct ReadAhead {
  std::size_t messages = 16;
  std::size_t bytes = 1 << 20;

  // Whether one more message may be read while these are held.
  bool wants_more(std::size_t held_messages, std::size_t held_bytes) const {
    return held_messages < messages && held_bytes < bytes;
  }
};

}  // namespace tenvora_remote_transport
