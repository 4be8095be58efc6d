#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "soak/desktop_state.hpp"
#include "soak/link_rotation.hpp"
#include "soak/resource_trend.hpp"
#include "soak/soak_desktop.hpp"
#include "soak/soak_ledger.hpp"

namespace link_soak {

// The figures of one minute, as they stand at its end.
struct MinuteRow {
  double minute = 0;  // since the run's start
  std::string link;   // the link's phase, with the fault while it lasts
  Tally tally;        // with nothing judged lost yet
  std::size_t frozen = 0;
  std::optional<ProcessUsage> usage;
  std::optional<SavedRoute> route;
  std::uint64_t state_bytes = 0;
  std::size_t lives = 0;
};

void print_minute_header();
void print_minute(const MinuteRow& row);

// What was read of the desktop on the way: its process every few seconds (each sample with the
// life it belongs to) and its state folder.
struct DesktopSamples {
  std::vector<UsageSample> rss;
  std::vector<UsageSample> descriptors;
  std::vector<UsageSample> threads;
  std::optional<ProcessUsage> first;
  std::optional<ProcessUsage> last;
  std::optional<SavedRoute> route;  // the last remote.json read whole
  std::uint64_t state_first = 0;
  std::uint64_t state_last = 0;
  std::uint64_t state_most = 0;
  bool state_read = false;
};

// The whole run, judged after the settle.
struct SoakSummary {
  std::uint64_t seed = 0;
  SoakOptions options;
  std::vector<LinkPhase> phases;  // those that ran
  std::size_t kills = 0;
  double settle_ms = 0;
  bool settled = false;  // everything answered and delivered before the settle's end
  Tally tally;
  std::optional<SavedRoute> route;  // remote.json once the desktop was gone
  std::vector<double> frozen_at_min;
  DesktopSamples desktop;
  std::optional<Trend> rss;
  std::optional<Trend> descriptors;
  std::optional<Trend> threads;
};

void print_summary(const SoakSummary& s);

}  // namespace link_soak
