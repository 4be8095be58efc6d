#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace link_bench {

// How long the work and the faults last: the full run's, or a fraction for a quick look.
struct Durations {
  std::size_t changes = 60;  // the followed page changes once a second
  std::chrono::milliseconds blackhole = std::chrono::seconds(30);
  std::chrono::milliseconds stall = std::chrono::seconds(60);

  static Durations full() { return {}; }
  static Durations quick() { return {12, std::chrono::seconds(6), std::chrono::seconds(12)}; }
};

// One network the phone work runs over.
struct Scenario {
  enum class Strike {
    None,
    // Once the phone holds 40 of the stream's events: the frame then in flight is a small one.
    MidStream,
    // Before the stream starts, while the desktop has nothing pending, just before a page change:
    // the frame it writes next is a page larger than the TCP buffers can hold.
    BeforePage,
  };

  std::string name;         // as --only names it
  std::string description;  // for the report
  std::string from_start;   // the relay's switches for the whole work, or ""
  int loss_percent = 0;     // packets dropped by the kernel on the relay's port, both ways
  Strike strike = Strike::None;
  std::string struck;  // the relay's switches set at the strike
  std::chrono::milliseconds lasts{0};
};

std::vector<Scenario> scenarios(const Durations& durations);

}  // namespace link_bench
