#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link_scenarios.hpp"
#include "netns/port_filter.hpp"
#include "pending_sampler.hpp"

namespace link_bench {

// What one scenario's run left: the phone's lines and the desktop's, the relay's and the kernel's
// records. Times are Unix milliseconds.
struct LinkRecord {
  Scenario scenario;
  Durations durations;
  double start_ms = 0;
  std::uint64_t first_sequence = 0;       // the desktop's first sequence of the work
  std::uint64_t next_sequence = 0;        // and its next one once the work was over
  std::vector<boost::json::value> lines;  // the phone's, from the work's start
  std::vector<double> changes_ms;         // when change k was made, at k - 1
  std::optional<double> struck_ms;
  std::vector<PendingSampler::Sample> pending;
  std::vector<std::int64_t> desktop_connections;  // accepted by the relay, the set-up's included
  std::size_t desktop_pending_end = 0;
  std::size_t phone_pending_end = 0;
  bool finished = false;      // everything arrived, and nothing was left to send, within the limit
  std::string switches_used;  // the relay's count of each switch's acts
  std::optional<netns_test::PortFilter::Counts> packets;
  std::optional<std::size_t> unsent_bytes;  // in the desktop's socket 5 s after the strike
};

// The phone work over the scenario's network, on a fresh host; throws when the set-up fails.
LinkRecord run_scenario(const Scenario& scenario, const Durations& durations);

}  // namespace link_bench
