#pragma once

#include <cstdint>
#include <vector>

namespace vyx_stt {

inline constexpr std::uint32_t kSpeechRate = 16'000;

// Mono samples at `rate` as mono samples at 16 kHz, by linear interpolation between neighbours,
// holding the last sample at the end. 16 kHz passes through; a rate of 0 gives nothing.
std::vector<float> resample_mono(std::vector<float> samples, std::uint32_t rate);

}  // namespace vyx_stt
