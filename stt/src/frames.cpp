/*
 * Turns blocks of interleaved samples into mono floats appended to a recording, up to a cap on its
 * length. The append_frames overloads share one template, which converts each sample with the
 * to_float for its type and averages the channels of a frame. Each append returns how many frames
 * did not fit, so the caller can tell when the cap was reached.
 */
#include "vyx_stt/frames.hpp"

#include <algorithm>
#include <cmath>

namespace vyx_stt {

float to_float(float x) {
  return std::isfinite(x) ? x : 0.0f;
}

float to_float(std::int16_t x) {
  return static_cast<float>(x) / 32767.0f;
}

float to_float(std::uint16_t x) {
  // 0 becomes -1 and 65535 becomes 1.
  const float v = static_cast<float>(x) / 65535.0f;
  return v + v - 1.0f;
}

namespace {

template <typename Sample>
std::size_t append(std::vector<float>& out, std::span<const Sample> block, std::uint32_t channels,
                   std::size_t cap) {
  const std::size_t c = channels <= 1 ? 1 : channels;
  // Rounded up so that a short last frame counts too: 7 samples in 2 channels make 4 frames, the
  // last averaged over its single sample.
  const std::size_t frames = (block.size() + c - 1) / c;
  const std::size_t room = out.size() < cap ? cap - out.size() : 0;
  const std::size_t taken = std::min(frames, room);
  // Growing at least twofold keeps a long run of small blocks from reallocating each time.
  if (out.capacity() < out.size() + taken)
    out.reserve(std::max(out.capacity() * 2, out.size() + taken));
  for (std::size_t f = 0; f < taken; ++f) {
    const auto frame = block.subspan(f * c, std::min(c, block.size() - f * c));
    float sum = 0.0f;
    for (const Sample s : frame) sum += to_float(s);
    out.push_back(sum / static_cast<float>(frame.size()));
  }
  return frames - taken;
}

}  // namespace

std::size_t append_silence(std::vector<float>& out, std::size_t frames, std::size_t cap) {
  const std::size_t taken = std::min(frames, out.size() < cap ? cap - out.size() : 0);
  if (out.capacity() < out.size() + taken)
    out.reserve(std::max(out.capacity() * 2, out.size() + taken));
  out.resize(out.size() + taken, 0.0f);
  return frames - taken;
}

std::size_t append_frames(std::vector<float>& out, std::span<const float> block,
                          std::uint32_t channels, std::size_t cap) {
  return append(out, block, channels, cap);
}

std::size_t append_frames(std::vector<float>& out, std::span<const std::int16_t> block,
                          std::uint32_t channels, std::size_t cap) {
  return append(out, block, channels, cap);
}

std::size_t append_frames(std::vector<float>& out, std::span<const std::uint16_t> block,
                          std::uint32_t channels, std::size_t cap) {
  return append(out, block, channels, cap);
}

}  // namespace vyx_stt
