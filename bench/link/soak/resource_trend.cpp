/*
 * Fits one growth rate to readings from several process lives in two passes: the first sums each
 * life for its means, the second pools the deviations from them.
 */
#include "soak/resource_trend.hpp"

#include <map>

namespace link_soak {

std::optional<Trend> trend(const std::vector<UsageSample>& samples, double warm_up_ms) {
  struct Life {
    double n = 0;
    double t = 0;
    double y = 0;
  };
  std::map<std::size_t, Life> lives;
  for (const auto& s : samples) {
    if (s.into_ms < warm_up_ms) continue;
    auto& life = lives[s.life];
    life.n += 1;
    life.t += s.into_ms;
    life.y += s.value;
  }
  double cross = 0;
  double spread = 0;
  double total = 0;
  std::size_t used = 0;
  for (const auto& s : samples) {
    if (s.into_ms < warm_up_ms) continue;
    const auto& life = lives.at(s.life);
    // Measuring from the life's own mean hides jumps between lives: 100 then 110 an hour later,
    // and 50 then 60 after a restart, give 10 per hour.
    const double dt = s.into_ms - life.t / life.n;
    cross += dt * (s.value - life.y / life.n);
    spread += dt * dt;
    total += s.value;
    ++used;
  }
  // One sample per life leaves no spread to divide by.
  if (spread <= 0 || used == 0) return std::nullopt;
  constexpr double kHourMs = 3'600'000;
  Trend out;
  out.per_hour = cross / spread * kHourMs;
  const double mean = total / static_cast<double>(used);
  out.percent_per_hour = mean != 0 ? out.per_hour / mean * 100 : 0;
  out.samples = used;
  return out;
}

}  // namespace link_soak
