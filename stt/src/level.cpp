#include "vyx_stt/level.hpp"

#include <algorithm>
#include <cmath>

namespace vyx_stt {

float input_level(std::span<const float> samples, std::uint32_t rate) {
  const std::size_t window = std::max<std::size_t>(1, rate / 10);
  const auto newest = samples.last(std::min(window, samples.size()));
  if (newest.empty()) return 0.0f;
  double sum = 0.0;
  for (const float s : newest) sum += static_cast<double>(s) * s;
  const double level = std::sqrt(sum / static_cast<double>(newest.size())) * 8.0;
  if (!std::isfinite(level)) return std::isnan(level) ? 0.0f : 1.0f;
  return static_cast<float>(std::clamp(level, 0.0, 1.0));
}

}  // namespace vyx_stt
