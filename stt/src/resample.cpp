/*
 * Converts mono samples to kSpeechRate by linear interpolation between the two nearest input
 * samples; input already at that rate is returned as it is.
 */
#include "vyx_stt/resample.hpp"

#include <algorithm>
#include <cmath>

namespace vyx_stt {

std::vector<float> resample_mono(std::vector<float> samples, std::uint32_t rate) {
  if (rate == kSpeechRate) return samples;
  if (rate == 0 || samples.empty()) return {};
  const std::uint64_t n = samples.size();
  const double step = static_cast<double>(rate) / kSpeechRate;
  // Multiplying first in 64 bits keeps the fraction until the final rounding down.
  const std::uint64_t m = n * kSpeechRate / rate;
  std::vector<float> out(m);
  for (std::uint64_t j = 0; j < m; ++j) {
    const double x = step * static_cast<double>(j);
    const auto i = std::min(static_cast<std::uint64_t>(std::floor(x)), n - 1);
    // Past the last sample there is no neighbour, so the last one is used twice.
    const auto k = std::min(i + 1, n - 1);
    const auto f = static_cast<float>(x - static_cast<double>(i));
    out[j] = (1.0f - f) * samples[i] + samples[k] * f;
  }
  return out;
}

}  // namespace vyx_stt
