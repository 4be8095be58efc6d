#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include <tenvora/result.hpp>

#include "vyx_stt/frames.hpp"
#include "vyx_stt/record_buffer.hpp"

namespace vyx_stt {

inline constexpr std::string_view kNoMicrophone =
    "No microphone is available. Check your sound settings.";

struct InputConfig {
  SampleFormat format = SampleFormat::F32;
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
};

// The default input of the default PulseAudio server (PULSE_SERVER honoured, never spawned),
// recorded at its own rate and channel count. Every wait on the server ends at the deadline.
// Destroying it stops capture; no callback runs afterwards.
class PulseCapture {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Connects and reads the default input's configuration.
  static tenvora::Result<std::unique_ptr<PulseCapture>> open(Deadline deadline);
  ~PulseCapture();
  PulseCapture(const PulseCapture&) = delete;
  PulseCapture& operator=(const PulseCapture&) = delete;

  const InputConfig& config() const;
  // Starts recording; blocks of audio are appended to `buffer` on the audio thread.
  tenvora::Result<void> start(SharedRecordBuffer buffer, Deadline deadline);

 private:
  struct Impl;
  explicit PulseCapture(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The line a failing stream prints.
void report_stream_error(std::string_view text);

}  // namespace vyx_stt
