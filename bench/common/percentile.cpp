/*
 * Picks a percentile by rank from a sorted copy, without interpolating.
 */
#include "common/percentile.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace bench {

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * samples.size()));
  // Ranks count from 1: for 10 samples and p 0.95, ceil(9.5) is 10, so index 9.
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

}  // namespace bench
