#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace link_soak {

// One reading of a desktop process.
struct UsageSample {
  std::size_t life = 0;  // which start of the desktop
  double into_ms = 0;    // since that start
  double value = 0;
};

struct Trend {
  double per_hour = 0;          // in the value's unit
  double percent_per_hour = 0;  // of the mean of the samples used
  std::size_t samples = 0;
};

// The growth of a value per hour, from the samples taken at least `warm_up_ms` into their
// desktop's life: a least-squares slope over time shared by every life, each life with a level of
// its own (a restart starts afresh). Nothing when no life holds two such samples apart in time.
std::optional<Trend> trend(const std::vector<UsageSample>& samples, double warm_up_ms);

}  // namespace link_soak
