#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vyx_stt {

enum class SampleFormat { F32, I16, U16 };

// One sample as a float; non-finite floats become 0 so that neither the level nor recognition
// ever sees NaN.
float to_float(float x);
float to_float(std::int16_t x);
float to_float(std::uint16_t x);

// Appends one mono sample per frame of `channels` interleaved samples (0 counts as 1): the
// mean of the frame, the last frame taking what is left. Stops at `cap` samples in `out` and
// answers how many mono samples were dropped. Grows `out` geometrically.
std::size_t append_frames(std::vector<float>& out, std::span<const float> block,
                          std::uint32_t channels, std::size_t cap);
std::size_t append_frames(std::vector<float>& out, std::span<const std::int16_t> block,
                          std::uint32_t channels, std::size_t cap);
std::size_t append_frames(std::vector<float>& out, std::span<const std::uint16_t> block,
                          std::uint32_t channels, std::size_t cap);

// Appends `frames` mono samples of silence, up to `cap`; answers how many were dropped.
std::size_t append_silence(std::vector<float>& out, std::size_t frames, std::size_t cap);

}  // namespace vyx_stt
