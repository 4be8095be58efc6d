#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vyx_stt {

// The meter's level, 0 to 1: eight times the root mean square of the newest tenth of a second
// (at least one sample) at `rate`; 0 without samples or for a value that is not a number.
float input_level(std::span<const float> samples, std::uint32_t rate);

// How many of the newest samples the level reads at `rate`.
std::size_t level_window(std::uint32_t rate);
// The level of `count` samples whose squares sum to `sum_squares`.
float level_of(double sum_squares, std::size_t count);
double sum_of_squares(std::span<const float> samples);

}  // namespace vyx_stt
