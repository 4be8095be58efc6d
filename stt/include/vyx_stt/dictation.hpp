#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <tenvora/broken_lock.hpp>
#include <tenvora/result.hpp>

#include "vyx_stt/capture_worker.hpp"
#include "vyx_stt/model_store.hpp"
#include "vyx_stt/record_blocks.hpp"
#include "vyx_stt/status.hpp"

namespace vyx_stt {

struct DictationOptions {
  ModelSource source = default_model_source();
  // The whole of one start's talk with the sound server.
  std::chrono::milliseconds server_wait{5'000};
  // How long cancel waits for the worker's acknowledgement; it never fails.
  std::chrono::milliseconds cancel_wait{2'000};
  // Samples beyond this many seconds at the device rate are dropped.
  std::uint32_t max_recording_seconds = 600;
  // How long start waits for the worker's answer (it may be queued behind another start); none:
  // twice the server wait and the cancel wait, as stop waits. A start not answered in time is
  // withdrawn.
  std::optional<std::chrono::milliseconds> start_wait{};
};

// The level meter's view of the live recording.
struct LevelSource {
  std::shared_ptr<RecordBlocks> blocks;
};

// The on-device dictation engine: one capture worker thread records the default microphone,
// transcription runs on the caller's thread, and the speech model's files are kept in the models
// folder. Start, stop and downloads block; status, level and cancels return quickly.
class Dictation {
 public:
  explicit Dictation(const std::filesystem::path& models_folder, DictationOptions options = {});
  virtual ~Dictation();
  Dictation(const Dictation&) = delete;
  Dictation& operator=(const Dictation&) = delete;

  DictationStatus status() const;

  virtual tenvora::Result<void> start();
  // Discards a running recording; waits for the worker a short while at most.
  void cancel();
  float input_level() const;
  // The live recording's samples and memory; nothing while idle.
  std::optional<RecordBlocks::Stats> recording_stats() const;
  // Stops recording and transcribes what was recorded.
  virtual tenvora::Result<std::string> stop_and_transcribe();
  // The two halves: the recording's samples (its blocks joined on this thread), then their text.
  tenvora::Result<RecordedAudio> stop_recording();
  tenvora::Result<std::string> transcribe_recording(RecordedAudio audio) const;

  // The right to download, or "already downloading".
  tenvora::Result<ModelStore::DownloadClaim> claim_download();
  virtual tenvora::Result<void> install_default_model_with_progress(
      const ModelStore::DownloadClaim& claim, const ProgressFn& progress);
  // Claims and installs in one call.
  tenvora::Result<void> install_default_model_with_progress(const ProgressFn& progress);
  void cancel_model_download();
  virtual tenvora::Result<void> verify_default_model();
  tenvora::Result<void> mark_test_passed();
  tenvora::Result<void> delete_default_model();

  const ModelPaths& paths() const { return store_.paths(); }

 private:
  std::chrono::milliseconds worker_wait() const;
  std::chrono::milliseconds start_wait() const;

  DictationOptions options_;
  ModelStore store_;
  std::shared_ptr<tenvora::BreakableLock<bool>> recording_flag_;
  std::shared_ptr<tenvora::BreakableLock<std::optional<LevelSource>>> level_source_;
  std::shared_ptr<CaptureWorker> worker_;
};

}  // namespace vyx_stt
