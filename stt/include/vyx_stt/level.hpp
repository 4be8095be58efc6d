#pragma once

#include <cstdint>
#include <span>

namespace vyx_stt {

// The meter's level, 0 to 1: eight times the root mean square of the newest tenth of a second
// (at least one sample) at `rate`; 0 without samples or for a value that is not a number.
float input_level(std::span<const float> samples, std::uint32_t rate);

}  // namespace vyx_stt
