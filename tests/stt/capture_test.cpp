#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <vyx_stt/marker.hpp>
#include <vyx_stt/resample.hpp>

#include <tenvora/build_paths.hpp>
#include "engine_support.hpp"
#include "record_spec.hpp"

namespace {

using namespace stt_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Stats = vyx_stt::RecordBlocks::Stats;

constexpr const char* kSentence = "The quick brown fox jumps over the lazy dog.";

class CaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new PulseServer({{"speech", "s16le", 2, 48000},
                              {"float", "float32le", 1, 44100},
                              {"narrow", "s16le", 1, 16000},
                              {"wide", "s32le", 2, 48000},
                              {"packed", "s24le", 2, 48000}},
                             {{"long", "s16le", 2, 48000}});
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
    // The start answers once the stream is ready. A null sink's monitor delivers its first block
    // only when the sink next wakes (most of a second later); what is played into the sink before
    // then never reaches a record stream, so the sentence waits for the first block.
    EXPECT_TRUE(eventually([&] { return e.recording_stats().value_or(Stats{}).samples > 0; }));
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
  // The server converts every source to the floats the stream asks for: 16-, 24- and 32-bit
  // integers as well as floats.
  for (const auto& c : {Case{"speech", 48000}, Case{"float", 44100}, Case{"narrow", 16000},
                        Case{"packed", 48000}, Case{"wide", 48000}}) {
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

TEST_F(CaptureTest, WithoutASoundServerThereIsNoMicrophone) {
  InstalledEngine installed(build_paths::speech_test_model());
  auto& e = *installed.engine;
  const std::string saved = std::getenv("PULSE_SERVER");
  TempDir nowhere;
  ::setenv("PULSE_SERVER", ("unix:" + (nowhere.path() / "none").string()).c_str(), 1);
  EXPECT_EQ(e.start().error(), "No microphone is available. Check your sound settings.");
  ::setenv("PULSE_SERVER", saved.c_str(), 1);
  EXPECT_FALSE(e.status().recording);
}

// Ten minutes of 48 kHz stereo through a pipe source, fed as fast as the recording takes it in.
TEST_F(CaptureTest, ATenMinuteRecordingHoldsItsSamplesAndLittleMore) {
  constexpr std::size_t kRate = 48'000, kSeconds = 600;
  server->use_pipe("long");
  InstalledEngine installed(build_paths::speech_test_model());
  auto& e = *installed.engine;
  // A first short recording loads the capture module, so the figures are the recording's own.
  ASSERT_TRUE(e.start().ok());
  ASSERT_TRUE(e.stop_recording().ok());

  Resident::reset_peak();
  const auto before = Resident::read();
  ASSERT_TRUE(e.start().ok());
  const auto held = [&] { return e.recording_stats().value_or(Stats{}).samples; };
  {
    // Second k holds the value k % 100 × 100 on both channels.
    PipeFeeder feeder(
        server->fifo("long"), kSeconds,
        [](std::size_t k) {
          const std::vector<std::int16_t> second(2 * kRate,
                                                 static_cast<std::int16_t>(k % 100 * 100));
          return std::string(reinterpret_cast<const char*>(second.data()), second.size() * 2);
        },
        // At most two seconds ahead of what arrived.
        [&](std::size_t k) { return held() + 2 * kRate >= k * kRate; });
  }
  ASSERT_TRUE(eventually([&] { return held() >= kRate * kSeconds; }, 30s)) << held();
  const auto stats = *e.recording_stats();
  auto audio = e.stop_recording();
  const auto after = Resident::read();
  ASSERT_TRUE(audio.ok()) << audio.error();

  ASSERT_EQ(audio->samples.size(), kRate * kSeconds);
  for (std::size_t k = 0; k < kSeconds; ++k)
    ASSERT_NEAR(audio->samples[k * kRate + 7], (k % 100 * 100) / 32768.0, 1e-6) << k;
  const double bytes = static_cast<double>(audio->samples.size() * sizeof(float));
  EXPECT_LE(stats.most_allocations_in_one_write, 1u);
  EXPECT_LE(static_cast<double>(stats.peak_blocks_mapped * stats.block_bytes), 1.10 * bytes);
  // Recording, then joining the blocks into one list at stop: never much beyond the samples.
  EXPECT_LE(static_cast<double>(after.peak - before.now), 1.10 * bytes)
      << "peak " << after.peak << ", before " << before.now;
}

TEST(RecordSpec, AsksForFloatsAtTheSourcesRateAndChannels) {
  struct Case {
    pa_sample_spec source;
    std::string error;  // empty: recorded as floats at the source's rate and channels
  };
  const std::vector<Case> cases = {
      {{PA_SAMPLE_S16LE, 48000, 2}, ""},
      {{PA_SAMPLE_S24LE, 48000, 2}, ""},
      {{PA_SAMPLE_S24_32LE, 96000, 1}, ""},
      {{PA_SAMPLE_S32LE, 44100, 6}, ""},
      {{PA_SAMPLE_U8, 8000, 1}, ""},
      {{PA_SAMPLE_FLOAT32LE, 16000, 1}, ""},
      {{PA_SAMPLE_INVALID, 48000, 2}, "Unsupported microphone sample format: invalid"},
      {{static_cast<pa_sample_format_t>(99), 48000, 2},
       "Unsupported microphone sample format: invalid"},
      {{PA_SAMPLE_S16LE, 0, 2}, "Could not open the microphone: the default input reports 0 Hz."},
      {{PA_SAMPLE_S16LE, 48000, 0},
       "Could not open the microphone: the default input reports 0 channels at 48000 Hz."},
  };
  for (const auto& c : cases) {
    const auto spec = vyx_stt::record_spec_for(c.source);
    SCOPED_TRACE(c.error);
    if (!c.error.empty()) {
      EXPECT_EQ(spec.error(), c.error);
      continue;
    }
    ASSERT_TRUE(spec.ok()) << spec.error();
    EXPECT_EQ(spec->format, PA_SAMPLE_FLOAT32NE);
    EXPECT_EQ(spec->rate, c.source.rate);
    EXPECT_EQ(spec->channels, c.source.channels);
  }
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
