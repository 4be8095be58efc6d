#include "vyx_stt/dictation.hpp"

#include <malloc.h>

#include "vyx_stt/resample.hpp"
#include "vyx_stt/transcribe.hpp"

namespace vyx_stt {

namespace {

constexpr std::string_view kWorkerGone =
    "Dictation is unavailable because its audio worker stopped.";
constexpr std::string_view kServerLate =
    "Could not open the microphone: the sound server did not answer in time.";

// The worker's answer; the worker-gone text when it is gone or does not answer in time.
template <typename T>
tenvora::Result<T> await_reply(std::optional<std::future<tenvora::Result<T>>> reply,
                               std::chrono::milliseconds limit) {
  if (!reply) return tenvora::fail(std::string(kWorkerGone));
  if (reply->wait_for(limit) != std::future_status::ready)
    return tenvora::fail(std::string(kWorkerGone));
  try {
    return reply->get();
  } catch (const std::future_error&) {
    return tenvora::fail(std::string(kWorkerGone));
  }
}

}  // namespace

Dictation::Dictation(const std::filesystem::path& models_folder, DictationOptions options)
    : options_(std::move(options)),
      store_(models_folder, options_.source),
      recording_flag_(std::make_shared<tenvora::BreakableLock<bool>>(false)),
      level_source_(std::make_shared<tenvora::BreakableLock<std::optional<LevelSource>>>()),
      worker_(std::make_shared<CaptureWorker>(
          recording_flag_, level_source_,
          CaptureLimits{options_.server_wait, options_.max_recording_seconds})) {}

Dictation::~Dictation() = default;

DictationStatus Dictation::status() const {
  const auto files = store_.file_state();
  bool recording = false;
  if (auto flag = recording_flag_->lock()) recording = **flag;
  return DictationStatus{
      .model_name = std::string(kModelName),
      .model_bytes = store_.source().size,
      .recording = recording,
      .model_installed = files.installed,
      .model_verified = files.verified,
      .test_passed = files.test_passed,
      .download_in_progress = store_.download_in_progress(),
  };
}

std::chrono::milliseconds Dictation::worker_wait() const {
  return 2 * options_.server_wait + options_.cancel_wait;
}

std::chrono::milliseconds Dictation::start_wait() const {
  return options_.start_wait.value_or(worker_wait());
}

tenvora::Result<void> Dictation::start() {
  if (!store_.file_state().verified)
    return tenvora::fail("Set up and verify Voice Input in Settings first.");
  auto pending = worker_->start();
  if (!pending) return tenvora::fail(std::string(kWorkerGone));
  // Only a start ahead of this one, stuck on the server, keeps the worker this long; this one is
  // then withdrawn and never opens the microphone.
  auto answer = pending->wait_for(start_wait());
  if (!answer) return tenvora::fail(std::string(kServerLate));
  return std::move(*answer);
}

void Dictation::cancel() {
  if (auto reply = worker_->cancel()) reply->wait_for(options_.cancel_wait);
}

float Dictation::input_level() const {
  // Held while reading, so the worker never releases the blocks under the meter.
  auto source = level_source_->lock();
  if (!source || !**source) return 0.0f;
  return (**source)->blocks->level();
}

std::optional<RecordBlocks::Stats> Dictation::recording_stats() const {
  auto source = level_source_->lock();
  if (!source || !**source) return std::nullopt;
  return (**source)->blocks->stats();
}

tenvora::Result<std::string> Dictation::stop_and_transcribe() {
  auto audio = stop_recording();
  if (!audio) return std::move(audio).take_error();
  return transcribe_recording(std::move(*audio));
}

tenvora::Result<RecordedAudio> Dictation::stop_recording() {
  auto blocks = await_reply(worker_->stop(), worker_wait());
  if (!blocks) return std::move(blocks).take_error();
  const auto rate = (*blocks)->rate();
  return RecordedAudio{(*blocks)->join(), rate};
}

tenvora::Result<std::string> Dictation::transcribe_recording(RecordedAudio audio) const {
  const auto rate = audio.sample_rate;
  // Under a quarter of a second (or no rate at all) holds no speech worth loading the model for.
  if (rate == 0 || audio.samples.size() < rate / 4) return std::string();
  auto text = [&]() -> tenvora::Result<std::string> {
    const auto pcm = resample_mono(std::move(audio.samples), rate);
    auto model = store_.open_verified_model();
    if (!model) return std::move(model).take_error();
    return transcribe(model->get(), pcm);
  }();
  // The recording and the recogniser's working memory were freed into this thread's malloc
  // arena, which would otherwise keep them resident until it is next used.
  ::malloc_trim(0);
  return text;
}

tenvora::Result<ModelStore::DownloadClaim> Dictation::claim_download() {
  return store_.claim_download();
}

tenvora::Result<void> Dictation::install_default_model_with_progress(
    const ModelStore::DownloadClaim& claim, const ProgressFn& progress) {
  return store_.install(claim, progress);
}

tenvora::Result<void> Dictation::install_default_model_with_progress(const ProgressFn& progress) {
  // Verified already: no claim, flags untouched.
  if (store_.file_state().verified) return {};
  auto claim = claim_download();
  if (!claim) return std::move(claim).take_error();
  return install_default_model_with_progress(*claim, progress);
}

void Dictation::cancel_model_download() {
  store_.cancel_download();
}

tenvora::Result<void> Dictation::verify_default_model() {
  return store_.verify_installed();
}

tenvora::Result<void> Dictation::mark_test_passed() {
  return store_.mark_test_passed();
}

tenvora::Result<void> Dictation::delete_default_model() {
  store_.cancel_download();
  cancel();
  return store_.remove_files();
}

}  // namespace vyx_stt
