#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <cmath>
#include <limits>
#include <numeric>

#include <vyx_stt/compatibility.hpp>
#include <vyx_stt/frames.hpp>
#include <vyx_stt/level.hpp>
#include <vyx_stt/marker.hpp>
#include <vyx_stt/resample.hpp>
#include <vyx_stt/status.hpp>
#include <vyx_stt/transcribe.hpp>

namespace {

using namespace vyx_stt;
constexpr std::size_t kNoCap = std::numeric_limits<std::size_t>::max();

TEST(Frames, DownMixesEachFrameToItsMean) {
  struct Case {
    const char* name;
    std::vector<float> block;
    std::uint32_t channels;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {"stereo", {0.5f, -0.5f, 1.0f, 0.0f}, 2, {0.0f, 0.5f}},
      {"three channels, short last frame",
       {0.3f, 0.3f, 0.3f, 0.6f, 0.0f, 0.0f, 0.9f},
       3,
       {0.3f, 0.2f, 0.9f}},
      {"zero channels count as mono", {0.1f, 0.2f}, 0, {0.1f, 0.2f}},
      {"not a number becomes silence",
       {std::nanf(""), 0.5f, INFINITY, -INFINITY},
       1,
       {0.0f, 0.5f, 0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    std::vector<float> out;
    EXPECT_EQ(append_frames(out, std::span<const float>(c.block), c.channels, kNoCap), 0u);
    ASSERT_EQ(out.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6) << c.name;
  }
}

TEST(Frames, ConvertsIntegerSamples) {
  EXPECT_FLOAT_EQ(to_float(std::int16_t{32767}), 1.0f);
  EXPECT_LT(to_float(std::int16_t{-32768}), -1.0f);
  EXPECT_FLOAT_EQ(to_float(std::int16_t{0}), 0.0f);
  EXPECT_FLOAT_EQ(to_float(std::uint16_t{0}), -1.0f);
  EXPECT_FLOAT_EQ(to_float(std::uint16_t{65535}), 1.0f);
  std::vector<float> out;
  const std::vector<std::int16_t> stereo{32767, -32767, 32767, 32767};
  append_frames(out, std::span<const std::int16_t>(stereo), 2, kNoCap);
  EXPECT_EQ(out, (std::vector<float>{0.0f, 1.0f}));
}

TEST(Frames, StopsAtTheCapAndCountsWhatWasDropped) {
  std::vector<float> out(3, 0.25f);
  const std::vector<float> block(8, 0.5f);  // four stereo frames
  EXPECT_EQ(append_frames(out, std::span<const float>(block), 2, 5), 2u);
  EXPECT_EQ(out, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.5f, 0.5f}));
  EXPECT_EQ(append_frames(out, std::span<const float>(block), 2, 5), 4u);
  EXPECT_EQ(out.size(), 5u);
}

TEST(Frames, GrowsGeometricallyNotByEachBlock) {
  std::vector<float> out;
  const std::vector<float> block(480, 0.1f);
  std::size_t reallocations = 0;
  for (int i = 0; i < 1000; ++i) {
    const auto before = out.capacity();
    append_frames(out, std::span<const float>(block), 1, kNoCap);
    reallocations += out.capacity() != before;
  }
  EXPECT_EQ(out.size(), 480'000u);
  EXPECT_LT(reallocations, 20u);
}

TEST(Resample, MapsEachRateToSixteenKilohertz) {
  std::vector<float> ramp(48'000);
  std::iota(ramp.begin(), ramp.end(), 0.0f);
  const auto from48 = resample_mono(ramp, 48'000);
  ASSERT_EQ(from48.size(), 16'000u);
  for (std::size_t j = 0; j < from48.size(); j += 997) EXPECT_FLOAT_EQ(from48[j], ramp[3 * j]);

  std::vector<float> wave(44'100);
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<float>(std::sin(i * 0.01));
  const auto from44 = resample_mono(wave, 44'100);
  ASSERT_EQ(from44.size(), 16'000u);
  for (std::size_t j : {0u, 1u, 7'777u, 15'998u, 15'999u}) {
    const auto i = static_cast<std::size_t>(std::floor(44'100.0 / 16'000.0 * j));
    const float a = wave[i], b = wave[std::min(i + 1, wave.size() - 1)];
    EXPECT_GE(from44[j], std::min(a, b) - 1e-6f) << j;
    EXPECT_LE(from44[j], std::max(a, b) + 1e-6f) << j;
  }

  std::vector<float> low(8'000);
  for (std::size_t i = 0; i < low.size(); ++i) low[i] = static_cast<float>(i % 7);
  const auto from8 = resample_mono(low, 8'000);
  ASSERT_EQ(from8.size(), 16'000u);
  for (std::size_t j = 0; j + 1 < from8.size(); ++j) {
    const float expected = j % 2 == 0 ? low[j / 2] : (low[j / 2] + low[j / 2 + 1]) / 2;
    ASSERT_FLOAT_EQ(from8[j], expected) << j;
  }
  EXPECT_FLOAT_EQ(from8.back(), low.back());

  const std::vector<float> same{0.1f, 0.2f, 0.3f};
  EXPECT_EQ(resample_mono(same, 16'000), same);
  EXPECT_TRUE(resample_mono(same, 0).empty());
}

TEST(Level, ReadsTheNewestTenthOfASecond) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::uint32_t rate;
    float expected;
  };
  std::vector<float> loud_then_quiet(48'000, 1.0f);
  loud_then_quiet.insert(loud_then_quiet.end(), 4'800, 0.05f);
  const std::vector<Case> cases = {
      {"idle", {}, 48'000, 0.0f},
      {"constant 0.2 clamps to 1", std::vector<float>(4'800, 0.2f), 48'000, 1.0f},
      {"constant 0.05", std::vector<float>(4'800, 0.05f), 48'000, 0.4f},
      {"only the newest 4,800 samples at 48 kHz", loud_then_quiet, 48'000, 0.4f},
      {"fewer than the window", {0.05f, -0.05f}, 48'000, 0.4f},
      {"a rate under 10 Hz still takes one sample", {1.0f, 0.05f}, 5, 0.4f},
      {"not a number", {std::nanf("")}, 16'000, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(input_level(c.samples, c.rate), c.expected, 1e-5) << c.name;
}

TEST(Marker, MatchesOnlyTheDigestAndTheModelsTime) {
  const std::string digest(64, 'a');
  struct Case {
    const char* name;
    std::string marker;
    std::optional<Millis> modified;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"written form", verification_marker_text(digest, 1700000000123), 1700000000123, true},
      {"CRLF lines", digest + "\r\n1700000000123\r\n", 1700000000123, true},
      {"no final line feed", digest + "\n1700000000123", 1700000000123, true},
      {"plus sign", digest + "\n+1700000000123\n", 1700000000123, true},
      {"other time", digest + "\n1700000000124\n", 1700000000123, false},
      {"other digest", std::string(64, 'b') + "\n1\n", 1, false},
      {"upper-case digest", std::string(64, 'A') + "\n1\n", 1, false},
      {"missing time, time unreadable", digest + "\n", std::nullopt, true},
      {"missing time, time known", digest + "\n", 5, false},
      {"garbled time", digest + "\n12x\n", 12, false},
      {"sign only", digest + "\n+\n", std::nullopt, true},
      {"empty", "", 1, false},
      {"not UTF-8", digest + "\n1\n\xff", 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verification_marker_matches(c.marker, digest, c.modified), c.matches) << c.name;
}

TEST(Marker, ReadsMillisecondsBeyondSixtyFourBits) {
  const auto big = parse_millis("340282366920938463463374607431768211455");
  ASSERT_TRUE(big);
  EXPECT_EQ(millis_text(*big), "340282366920938463463374607431768211455");
  EXPECT_FALSE(parse_millis("340282366920938463463374607431768211456"));
  EXPECT_FALSE(parse_millis("-1"));
  EXPECT_EQ(millis_text(0), "0");
}

TEST(Utf8, AcceptsTextAndRefusesBrokenSequences) {
  EXPECT_TRUE(valid_utf8("plain · text ✓ 😀"));
  EXPECT_FALSE(valid_utf8("\xe2\x9c"));      // cut short
  EXPECT_FALSE(valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_EQ(trim_unicode_space("\u3000 \t two words\u00a0\n"), "two words");
  EXPECT_EQ(trim_unicode_space(" "), "");
}

TEST(Compatibility, NamesTheSystemFromOsRelease) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    const char* summary;
  };
  const std::vector<Case> cases = {
      {"pretty name",
       "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
       "(bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"name and version", "NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
      {"name only", "NAME='Arch Linux'\n", "Arch Linux"},
      {"escaped quotes, comments, CRLF", "# c\r\nPRETTY_NAME=\"A \\\"B\\\" C\"\r\n", "A \"B\" C"},
      {"empty pretty name", "PRETTY_NAME=\nNAME=Alpine\nVERSION_ID=3.20\n", "Alpine 3.20"},
      {"nothing useful", "ID=x\n", "unknown version"},
      {"unreadable", std::nullopt, "unknown version"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string_view> text =
        c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
    EXPECT_EQ(os_release_summary(text), c.summary) << c.name;
  }
}

TEST(Compatibility, SupportsTheProcessorsTheSpeechBuildRunsOn) {
  const auto x86 = compatibility_of("PRETTY_NAME=Debian\n", "x86_64", true);
  EXPECT_EQ(x86.device_summary, "Debian \u00b7 x86-64");
  EXPECT_TRUE(x86.supported);
  EXPECT_FALSE(x86.compatibility_reason);
  const auto old = compatibility_of("PRETTY_NAME=Debian\n", "x86_64", false);
  EXPECT_FALSE(old.supported);
  EXPECT_EQ(old.compatibility_reason, "Voice Input is not supported on this device.");
  EXPECT_EQ(compatibility_of(std::nullopt, "aarch64", true).device_summary,
            "unknown version \u00b7 ARM64");
  EXPECT_FALSE(compatibility_of(std::nullopt, "riscv64", true).supported);
  // This machine: the real file, no child process.
  const auto here = voice_input_compatibility();
  EXPECT_NE(here.device_summary.find(" \u00b7 "), std::string::npos);
  EXPECT_EQ(here.supported, processor_runs_speech_build());
  EXPECT_EQ(voice_input_compatibility("/nonexistent/os-release")
                .device_summary.rfind("unknown version \u00b7 ", 0),
            0u);
}

TEST(StatusJson, WritesEveryKeyInOrder) {
  VoiceInputStatus status{.recording = true,
                          .model_installed = true,
                          .model_verified = false,
                          .test_passed = false,
                          .download_in_progress = true,
                          .model_name = "Whisper Base English (local)",
                          .model_bytes = 147964211,
                          .supported = false,
                          .device_summary = "Debian \u00b7 x86-64",
                          .compatibility_reason = "Voice Input is not supported on this device."};
  EXPECT_EQ(boost::json::serialize(to_json(status)),
            "{\"recording\":true,\"model_installed\":true,\"model_verified\":false,"
            "\"test_passed\":false,\"download_in_progress\":true,"
            "\"model_name\":\"Whisper Base English (local)\",\"model_bytes\":147964211,"
            "\"supported\":false,\"device_summary\":\"Debian \u00b7 x86-64\","
            "\"compatibility_reason\":\"Voice Input is not supported on this device.\"}");
  status.compatibility_reason.reset();
  EXPECT_NE(boost::json::serialize(to_json(status)).find("\"compatibility_reason\":null}"),
            std::string::npos);
  EXPECT_EQ(boost::json::serialize(to_json(DownloadProgress{524288, 147964211})),
            "{\"downloaded_bytes\":524288,\"total_bytes\":147964211}");
}

}  // namespace
