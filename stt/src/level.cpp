/*
 * Measures the loudness of the newest tenth of a second as a value from 0 to 1.
 */
#include "vyx_stt/level.hpp"

#include <algorithm>
#include <cmath>

namespace vyx_stt {

std::size_t level_window(std::uint32_t rate) {
  // Rates under 10 would otherwise give an empty window.
  return std::max<std::size_t>(1, rate / 10);
}

double sum_of_squares(std::span<const float> samples) {
  double sum = 0.0;
  for (const float s : samples) sum += static_cast<double>(s) * s;
  return sum;
}

float level_of(double sum_squares, std::size_t count) {
  if (count == 0) return 0.0f;
  // An RMS of 0.05 gives 0.4; 0.125 and above clamp to 1.
  const double level = std::sqrt(sum_squares / static_cast<double>(count)) * 8.0;
  // Handled before the clamp, which would let NaN through.
  if (!std::isfinite(level)) return std::isnan(level) ? 0.0f : 1.0f;
  return static_cast<float>(std::clamp(level, 0.0, 1.0));
}

float input_level(std::span<const float> samples, std::uint32_t rate) {
  const auto newest = samples.last(std::min(level_window(rate), samples.size()));
  return level_of(sum_of_squares(newest), newest.size());
}

}  // namespace vyx_stt
