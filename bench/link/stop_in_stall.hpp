#pragma once

#include <cstddef>
#include <optional>

namespace link_bench {

// Turning remote access off while the desktop's write to a stalled relay socket is blocked.
struct StopInStall {
  std::optional<std::size_t> unsent_bytes;  // held in the desktop's socket before the switch
  double pending_for_ms = 0;                // how long the page had been stuck by then
  double switched_ms = 0;                   // set_enabled(false), from its call to its return
  std::optional<double> worker_ended_ms;    // from the call to worker_count() == 0; none in 10 s
};

StopInStall measure_stop_in_stall();

}  // namespace link_bench
