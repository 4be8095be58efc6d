/*
 * Checks transcription from recorded samples to text, mostly through an installed engine and once
 * by calling transcribe on an open descriptor. Audio is either a real speech sample converted by
 * sox or a constant signal, which is enough where the outcome is settled before any recognition.
 * The cases cover the shortest accepted recording, a model that is changed, missing or malformed,
 * and the text itself. Word accuracy is measured only when the environment names a model.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <vyx_stt/dictation.hpp>
#include <vyx_stt/marker.hpp>
#include <vyx_stt/transcribe.hpp>

#include <tenvora/build_paths.hpp>
#include "engine_support.hpp"

namespace {

using namespace stt_test;
using vyx_stt::Dictation;
using vyx_stt::DictationOptions;
using vyx_stt::RecordedAudio;

// 11 s of human speech at 16 kHz, shipped with the whisper.cpp sources.
const char* const kSpeechSample = build_paths::speech_sample_wav();
constexpr const char* kSpeechSampleText =
    "And so my fellow Americans, ask not what your country can do for you, ask what you can do "
    "for your country.";

// Converts to mono 32-bit floats at the given rate through a headerless file, so bytes divided by
// four is the sample count. The samples are copied out before dir removes that file.
std::vector<float> wav_as_floats(const fs::path& wav, int rate = 16000) {
  TempDir dir;
  const auto raw = dir.path() / "audio.f32";
  shell("sox " + quoted(wav.string()) + " -r " + std::to_string(rate) +
        " -c 1 -e floating-point -b 32 -t raw " + quoted(raw.string()));
  const auto bytes = read_text(raw);
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

TEST(Speech, TheSpeechModuleHasTheBlasBackend) {
  bool blas = false, cpu = false;
  // Both flags accumulate over the whole list, so neither the order of the devices nor extra ones
  // matter.
  for (const auto& name : vyx_stt::speech_devices()) {
    blas = blas || name == "BLAS";
    cpu = cpu || name == "CPU";
  }
  EXPECT_TRUE(blas);
  EXPECT_TRUE(cpu);
}

TEST(Speech, TheGeneratedModelRunsOnRealSpeech) {
  const auto speech = wav_as_floats(kSpeechSample);
  // Guards the checks below against a conversion that lost audio: more than 160,000 samples means
  // more than ten seconds.
  ASSERT_GT(speech.size(), 10u * 16000);
  InstalledEngine installed(build_paths::speech_test_model());
  const auto text = installed.engine->transcribe_recording(RecordedAudio{speech, 16000});
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_FALSE(text->empty());
  EXPECT_TRUE(vyx_stt::valid_utf8(*text));
  EXPECT_EQ(*text, vyx_stt::trim_unicode_space(*text));
  // The same audio at 48 kHz goes through the resampler first.
  const auto at48 = wav_as_floats(kSpeechSample, 48000);
  EXPECT_TRUE(installed.engine->transcribe_recording(RecordedAudio{at48, 48000}).ok());
}

TEST(Speech, AQuarterSecondIsTheLeastThatIsTranscribed) {
  // A model that does not load shows whether loading was tried.
  TempDir dir;
  const auto broken = dir.path() / "broken.bin";
  write_text(broken, std::string(4096, 'x'));
  InstalledEngine installed(broken);
  auto& e = *installed.engine;
  // 11,999 samples at 48 kHz are just under 0.25 s and give empty text without touching the broken
  // model. The 12,000 further down are exactly 0.25 s and get as far as the load error. A rate of
  // 0 also ends in empty text.
  EXPECT_EQ(*e.transcribe_recording(RecordedAudio{std::vector<float>(11'999, 0.1f), 48'000}), "");
  EXPECT_EQ(*e.transcribe_recording(RecordedAudio{std::vector<float>(5, 0.1f), 0}), "");
  const auto tried =
      e.transcribe_recording(RecordedAudio{std::vector<float>(12'000, 0.1f), 48'000});
  EXPECT_TRUE(tried.error().starts_with("Could not load the local voice model: ")) << tried.error();
}

TEST(Speech, OnlyTheVerifiedModelIsLoaded) {
  InstalledEngine installed(build_paths::speech_test_model());
  auto& e = *installed.engine;
  // One full second, well above the quarter-second minimum, so the call reaches the model check
  // instead of returning empty text early.
  const RecordedAudio second{std::vector<float>(16000, 0.0f), 16000};
  // Replaced after verification (new bytes, new time): not loaded, whatever it holds.
  write_text(e.paths().model, std::string(100, 'x'));
  EXPECT_EQ(e.transcribe_recording(second).error(),
            "Set up and verify Voice Input in Settings first.");
  // Comes after the replacement because a missing file has its own message, distinct from the one
  // for a changed file.
  fs::remove(e.paths().model);
  EXPECT_EQ(e.transcribe_recording(second).error(), "The local voice model is not installed yet.");
}

TEST(Speech, AFileThatIsNotAModelIsAnErrorNotACrash) {
  TempDir dir;
  const auto path = dir.path() / "not-a-model.bin";
  write_text(path, "ggml is not what this file holds");
  // The test opens and closes this descriptor itself; it goes straight to transcribe, so the
  // engine's check of the installed model does not step in first.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const std::vector<float> audio(16000, 0.0f);
  const auto result = vyx_stt::transcribe(fd, audio);
  ::close(fd);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("Could not load the local voice model: "))
      << result.error();
}

TEST(Speech, ARealModelHearsTheWords) {
  const char* model = std::getenv("TENVORA_TEST_SPEECH_MODEL");
  // An unset variable and an empty one both skip the test.
  if (!model || !*model)
    GTEST_SKIP() << "TENVORA_TEST_SPEECH_MODEL names no real English whisper model; "
                    "recognition accuracy is not checked";
  InstalledEngine installed(model);
  const auto text =
      installed.engine->transcribe_recording(RecordedAudio{wav_as_floats(kSpeechSample), 16000});
  ASSERT_TRUE(text.ok()) << text.error();
  // The sample text has 22 words, so seven word errors pass (7 / 22 is about 0.32) and eight fail
  // (about 0.36).
  EXPECT_LE(word_error_rate(kSpeechSampleText, *text), 0.35) << *text;
}

}  // namespace
