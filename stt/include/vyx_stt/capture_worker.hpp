#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <tenvora/broken_lock.hpp>
#include <tenvora/result.hpp>

#include "vyx_stt/record_buffer.hpp"

namespace vyx_stt {

struct LevelSource;

// The samples of a stopped recording, moved out of its buffer.
struct RecordedAudio {
  std::vector<float> samples;  // mono, device rate
  std::uint32_t sample_rate = 0;
};

struct CaptureLimits {
  std::chrono::milliseconds server_wait;
  std::uint32_t max_recording_seconds;
};

// The one detached thread that owns the live recording and serves start, stop and cancel in
// arrival order from an unbounded queue; each command carries its own one-shot reply. A command
// that throws is answered with the text and the worker carries on.
class CaptureWorker {
 public:
  using RecordingFlag = std::shared_ptr<tenvora::BreakableLock<bool>>;
  using SharedLevelSource = std::shared_ptr<tenvora::BreakableLock<std::optional<LevelSource>>>;

  // Ends the process with "failed to spawn thread" when no thread can be made.
  CaptureWorker(RecordingFlag recording, SharedLevelSource level, CaptureLimits limits);
  // The engine is gone: the worker drops any recording and ends.
  ~CaptureWorker();
  CaptureWorker(const CaptureWorker&) = delete;
  CaptureWorker& operator=(const CaptureWorker&) = delete;

  // Nothing when the worker has stopped.
  std::optional<std::future<tenvora::Result<void>>> start();
  std::optional<std::future<tenvora::Result<RecordedAudio>>> stop();
  std::optional<std::future<void>> cancel();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vyx_stt
