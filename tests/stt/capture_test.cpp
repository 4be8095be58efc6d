#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <vyx_stt/marker.hpp>
#include <vyx_stt/resample.hpp>

#include <tenvora/build_paths.hpp>
#include "engine_support.hpp"

namespace {

using namespace stt_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kSentence = "The quick brown fox jumps over the lazy dog.";

class CaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new PulseServer({{"speech", "s16le", 2, 48000},
                              {"float", "float32le", 1, 44100},
                              {"narrow", "s16le", 1, 16000},
                              {"wide", "s32le", 2, 48000}});
    folder = new TempDir();
    sentence = new Sentence(Sentence::render(folder->path(), kSentence));
  }
  static void TearDownTestSuite() {
    delete sentence;
    delete folder;
    delete server;
  }

  // Records the sentence played into `sink`: the samples, the highest level seen while it
  // played, and how long the recording could at most have lasted.
  struct Take {
    vyx_stt::RecordedAudio audio;
    float loudest = 0;
    double seconds = 0;
  };
  static Take record_sentence(vyx_stt::Dictation& e, const std::string& sink) {
    server->use_source(sink);
    EXPECT_EQ(e.input_level(), 0.0f);
    const auto started = Clock::now();
    const auto start = e.start();
    EXPECT_TRUE(start.ok()) << start.error();
    EXPECT_TRUE(e.status().recording);
    std::atomic<bool> playing{true};
    std::atomic<float> loudest{0};
    std::thread meter([&] {
      while (playing) {
        loudest = std::max(loudest.load(), e.input_level());
        std::this_thread::sleep_for(10ms);
      }
    });
    server->play(sentence->wav, sink);
    playing = false;
    meter.join();
    // The tail of the sentence has arrived once the newest tenth of a second is silent again.
    EXPECT_TRUE(eventually([&] { return e.input_level() == 0.0f; }));
    auto audio = e.stop_recording();
    const auto stopped = Clock::now();
    EXPECT_TRUE(audio.ok()) << audio.error();
    EXPECT_FALSE(e.status().recording);
    EXPECT_EQ(e.input_level(), 0.0f);
    return Take{audio.ok() ? std::move(*audio) : vyx_stt::RecordedAudio{}, loudest,
                std::chrono::duration<double>(stopped - started).count()};
  }

  static PulseServer* server;
  static TempDir* folder;
  static Sentence* sentence;
};
PulseServer* CaptureTest::server = nullptr;
TempDir* CaptureTest::folder = nullptr;
Sentence* CaptureTest::sentence = nullptr;

TEST_F(CaptureTest, SpeechFromEachSourceArrivesIntact) {
  struct Case {
    const char* sink;
    std::uint32_t rate;
  };
  for (const auto& c : {Case{"speech", 48000}, Case{"float", 44100}, Case{"narrow", 16000}}) {
    SCOPED_TRACE(c.sink);
    InstalledEngine installed(build_paths::speech_test_model());
    auto& e = *installed.engine;
    auto take = record_sentence(e, c.sink);
    EXPECT_EQ(take.audio.sample_rate, c.rate);
    EXPECT_GT(take.loudest, 0.0f);
    const auto pcm = vyx_stt::resample_mono(take.audio.samples, take.audio.sample_rate);
    const auto& reference = sentence->reference;
    EXPECT_GE(pcm.size(), reference.size());
    EXPECT_LE(pcm.size(), static_cast<std::size_t>((take.seconds + 0.1) * 16000));
    EXPECT_GE(best_correlation(pcm, reference), 0.9);
    if (c.rate == 16000) {
      EXPECT_EQ(pcm, take.audio.samples);  // passed through untouched
    }

    const auto text = e.transcribe_recording(std::move(take.audio));
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_FALSE(text->empty());
    EXPECT_TRUE(vyx_stt::valid_utf8(*text));
  }
}

TEST_F(CaptureTest, ARealModelHearsTheSentence) {
  const char* model = std::getenv("TENVORA_TEST_SPEECH_MODEL");
  if (!model || !*model)
    GTEST_SKIP() << "TENVORA_TEST_SPEECH_MODEL names no real English whisper model; "
                    "recognition accuracy is not checked";
  InstalledEngine installed(model);
  auto take = record_sentence(*installed.engine, "speech");
  const auto text = installed.engine->transcribe_recording(std::move(take.audio));
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_LE(word_error_rate(kSentence, *text), 0.35) << *text;
}

TEST_F(CaptureTest, SourcesThatCannotBeRecordedAreNamed) {
  InstalledEngine installed(build_paths::speech_test_model());
  auto& e = *installed.engine;
  server->use_source("wide");
  EXPECT_EQ(e.start().error(), "Unsupported microphone sample format: s32le");
  EXPECT_FALSE(e.status().recording);

  const std::string saved = std::getenv("PULSE_SERVER");
  TempDir nowhere;
  ::setenv("PULSE_SERVER", ("unix:" + (nowhere.path() / "none").string()).c_str(), 1);
  EXPECT_EQ(e.start().error(), "No microphone is available. Check your sound settings.");
  ::setenv("PULSE_SERVER", saved.c_str(), 1);
  EXPECT_FALSE(e.status().recording);
}

// A server whose only microphone goes away: the stream has nowhere to move to.
TEST(Unplugged, AMicrophoneThatGoesAwayPrintsOneLineAndKeepsWhatArrived) {
  const std::string saved = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  {
    PulseServer server({{"unplug", "s16le", 2, 48000}});
    TempDir folder;
    const auto sentence = Sentence::render(folder.path(), kSentence);
    InstalledEngine installed(build_paths::speech_test_model());
    auto& e = *installed.engine;
    ASSERT_TRUE(e.start().ok());
    server.play(sentence.wav, "unplug");
    ASSERT_TRUE(eventually([&] { return e.input_level() == 0.0f; }));
    const std::string line = "[vyx-stt] microphone stream error: ";
    std::string printed;
    {
      StderrCapture captured;
      server.pactl("unload-module module-null-sink");
      // The line comes from the audio thread.
      EXPECT_TRUE(eventually([&] { return captured.text().find(line) != std::string::npos; }));
      EXPECT_TRUE(e.status().recording);  // the recording stays live until it is stopped
      printed = captured.text();
    }
    const auto audio = e.stop_recording();
    ASSERT_TRUE(audio.ok()) << audio.error();
    EXPECT_GE(audio->samples.size(), sentence.reference.size() * 3);  // 48 kHz against 16 kHz
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    EXPECT_EQ(printed.find(line), printed.rfind(line)) << printed;
  }
  ::setenv("PULSE_SERVER", saved.c_str(), 1);
}

}  // namespace
