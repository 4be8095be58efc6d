/*
 * Turns the phone's lines into running totals: each update hands the lines not yet read to take,
 * which adds them to one Progress kept between calls.
 */
#include "phone_tally.hpp"

#include <algorithm>
#include <chrono>

namespace link_bench {

const Progress& PhoneTally::update() {
  // A match that never holds visits every line from `next_` once, under the phone's lock.
  std::size_t seen = 0;
  (void)phone_.wait_for(
      [&](const boost::json::value& line) {
        take(line);
        ++seen;
        return false;
      },
      next_, std::chrono::milliseconds(0));
  // Moves past just the lines the match visited; one that arrives later is left for the next
  // update.
  next_ += seen;
  return progress_;
}

void PhoneTally::take(const boost::json::value& line) {
  const auto* event = event_of(line);
  if (event == nullptr) return;
  auto& p = progress_;
  ++p.events;
  p.last_received_ms = received_at(line);
  if (stream_item(*event)) ++p.stream_events;
  p.stream_ended = p.stream_ended || is_terminal_of(*event, kStreamTask);
  p.created_ended = p.created_ended || is_terminal_of(*event, kCreatedTask);
  if (const auto n = answered_request(*event)) ++p.answers[*n];
  // An older page that arrives late does not take the progress back: after 5, a 4 leaves 5.
  if (const auto change = followed_change(*event))
    p.followed_change = std::max(p.followed_change.value_or(0), *change);
}

}  // namespace link_bench
