#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <tenvora/broken_lock.hpp>
#include <tenvora/result.hpp>

#include "vyx_stt/record_blocks.hpp"

namespace vyx_stt {

struct LevelSource;

// The samples of a stopped recording, joined from its blocks.
struct RecordedAudio {
  std::vector<float> samples;  // mono, device rate
  std::uint32_t sample_rate = 0;
};

struct CaptureLimits {
  std::chrono::milliseconds server_wait;
  std::uint32_t max_recording_seconds;
};

// The answer to one start. A caller that stops waiting withdraws its start: the worker then never
// opens the microphone for it, or closes at once what it opened, so a start reported as failed
// never leaves the microphone open.
class PendingStart {
 public:
  // The answer, or nothing when none came within `limit`; the start is then withdrawn.
  std::optional<tenvora::Result<void>> wait_for(std::chrono::milliseconds limit);

  // The worker's side: whether the caller still waits.
  bool withdrawn();
  // The worker's side: unless the caller withdrew, runs `commit` (on success) and hands over the
  // result as one step; false when withdrawn, and nothing ran.
  template <typename Commit>
  bool answer(tenvora::Result<void> result, Commit commit) {
    std::lock_guard lock(mutex_);
    if (state_ == State::Withdrawn) return false;
    if (result) commit();
    result_ = std::move(result);
    state_ = State::Answered;
    answered_.notify_all();
    return true;
  }

 private:
  enum class State { Waiting, Answered, Withdrawn };
  std::mutex mutex_;
  std::condition_variable answered_;
  State state_ = State::Waiting;
  tenvora::Result<void> result_;
};

// The one detached thread that owns the live recording and serves start, stop and cancel in
// arrival order from an unbounded queue; each command carries its own one-shot reply. Between
// commands it prepares the live recording's next block, so the audio thread never has to. A
// command that throws is answered with the text and the worker carries on.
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
  std::shared_ptr<PendingStart> start();
  // The stopped recording's blocks, to be joined by the caller.
  std::optional<std::future<tenvora::Result<std::shared_ptr<RecordBlocks>>>> stop();
  std::optional<std::future<void>> cancel();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vyx_stt
