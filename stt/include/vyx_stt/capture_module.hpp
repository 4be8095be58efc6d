#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <tenvora/result.hpp>

// The boundary between the engine and its capture module (the one part of dictation that links
// the sound server's client library), loaded the first time a recording starts. Both sides are
// built from this tree with one compiler, so the boundary is plain C++ behind one C entry point.
namespace vyx_stt {

inline constexpr std::string_view kNoMicrophone =
    "No microphone is available. Check your sound settings.";

// What the default input delivers: interleaved 32-bit floats at its own rate and channel count.
struct InputConfig {
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
};

using Deadline = std::chrono::steady_clock::time_point;

// Where a running stream hands its audio, on the audio thread; neither call may block.
class AudioSink {
 public:
  virtual void frames(std::span<const float> interleaved) noexcept = 0;
  // A hole in the stream: `frames` frames of silence.
  virtual void silence(std::size_t frames) noexcept = 0;

 protected:
  ~AudioSink() = default;
};

// The default input, opened. Destroying it stops capture; no call into the sink follows.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  virtual const InputConfig& config() const = 0;
  // Succeeds once the server has the stream ready, whether or not audio flows yet; the sink then
  // receives every block from the first one. The sink outlives the stream.
  virtual tenvora::Result<void> start(AudioSink& sink, Deadline deadline) = 0;
};

class CaptureModule {
 public:
  // Connects to the default server and reads the default input's configuration; every wait on
  // the server ends at the deadline.
  virtual tenvora::Result<std::unique_ptr<CaptureStream>> open(Deadline deadline) const = 0;

 protected:
  ~CaptureModule() = default;
};

inline constexpr const char* kCaptureModuleFile = "libvyx_stt_capture.so";
inline constexpr const char* kCaptureModuleEntry = "vyx_stt_capture_module";
using CaptureModuleEntry = const CaptureModule* (*)();

}  // namespace vyx_stt
