#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "framework/async/clock.hpp"

namespace tenvora_remote_transport {

// Every duration of the transport, so tests can shorten them; all waits go through the clock.
struct TransportTiming {
  std::shared_ptr<fw::Clock> clock = fw::system_clock();
  std::chrono::milliseconds heartbeat = std::chrono::seconds(20);
  // The pause before the next attempt is this unit times the back-off's seconds.
  std::chrono::milliseconds pause_unit = std::chrono::seconds(1);
  std::chrono::milliseconds reliable_retry = std::chrono::seconds(1);
  // Frames released by the relay are saved at most this long after, unless a save carries them
  // sooner.
  std::chrono::milliseconds release_save_delay = std::chrono::milliseconds(100);
  std::chrono::milliseconds interrupt_limit = std::chrono::seconds(5);
  // Reading the route's capability from the keychain, which may wait on an unlock prompt.
  std::chrono::milliseconds capability_limit = std::chrono::seconds(30);
  std::chrono::milliseconds status_limit = std::chrono::seconds(10);
  std::chrono::milliseconds connect_limit = std::chrono::seconds(30);

  // Phone tasks on the local agent server.
  // An answer or command handed to a live job is void once this passes.
  std::chrono::milliseconds delivery_limit = std::chrono::seconds(10);
  // Opening the agent server's session socket, and then its first message.
  std::chrono::milliseconds sidecar_open_limit = std::chrono::seconds(20);
  std::chrono::milliseconds sidecar_ready_limit = std::chrono::seconds(20);
  // One JSON request to the agent server, body included.
  std::chrono::milliseconds sidecar_request_limit = std::chrono::seconds(10);
  // Streamed text at least this large goes out on this tick.
  std::chrono::milliseconds delta_flush_tick = std::chrono::milliseconds(750);
  std::chrono::milliseconds expiry_tick = std::chrono::milliseconds(250);
  std::chrono::milliseconds prompt_expiry = std::chrono::minutes(10);
  std::chrono::milliseconds expired_answer_limit = std::chrono::seconds(10);
  // A conversation the phone has open is read again this often.
  std::chrono::milliseconds snapshot_watch_period = std::chrono::seconds(1);
  // A watcher outlives the desktop's own reconnection to the relay, which marks the phone away,
  // for this long at most.
  std::chrono::milliseconds follow_away_limit = std::chrono::minutes(1);

  // How often the phone's first page of the conversation list is read again while it is shown.
  std::chrono::milliseconds list_watch_period = std::chrono::seconds(2);

  // A continued desktop conversation is looked at once per tick, at most this many times while
  // the phone is connected, before the phone is told to reopen it.
  std::chrono::milliseconds conversation_tick = std::chrono::seconds(1);
  std::uint32_t continue_monitor_cycles = 3'600;
  // A continued conversation whose page could not be read for this long in a row is unavailable.
  std::chrono::milliseconds conversation_unreadable_limit = std::chrono::minutes(2);

  // A connection on which nothing arrived for this long is dead without having said so.
  std::chrono::milliseconds silence_limit() const { return 2 * heartbeat; }

  // The latest moment a relay write begun at `started` may end. A dead link is given up once it
  // has been silent for the silence limit; but a write always gets one heartbeat period of its
  // own, since the ping that would draw an answer waits behind it, and never more than the
  // silence limit.
  fw::Clock::time_point write_deadline(fw::Clock::time_point started,
                                       fw::Clock::time_point heard) const {
    return std::clamp(heard + silence_limit(), started + heartbeat, started + silence_limit());
  }
};

}  // namespace tenvora_remote_transport
