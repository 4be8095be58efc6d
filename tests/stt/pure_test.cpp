/*
 * Checks the parts of dictation that work without an engine or a model: recording blocks,
 * resampling, input level, the verification marker, text helpers, the system description and the
 * status JSON. Many tests are tables whose row name is printed on failure. Most block tests write
 * through Fed, which answers a request for a spare block on the same thread, so their allocation
 * counts do not depend on timing.
 */
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include <vyx_stt/compatibility.hpp>
#include <vyx_stt/level.hpp>
#include <vyx_stt/marker.hpp>
#include <vyx_stt/record_blocks.hpp>
#include <vyx_stt/resample.hpp>
#include <vyx_stt/status.hpp>
#include <vyx_stt/transcribe.hpp>

namespace {

using namespace vyx_stt;

// A recording's blocks with the worker's part played in line: the spare is made again after each
// write that took it.
struct Fed {
  // Declared before blocks, so it is already initialised should the callback run while blocks is
  // being built.
  bool wanted = false;
  RecordBlocks blocks;
  // The callback holds this object's address, so a copied Fed would still signal the one it was
  // copied from.
  Fed(std::uint32_t rate, std::uint32_t seconds)
      : blocks(rate, seconds, [this] { wanted = true; }) {}
  std::size_t write(std::span<const float> interleaved, std::uint32_t channels) {
    const auto dropped = blocks.write(interleaved, channels);
    // The flag is cleared before the refill, so a request raised during the refill is kept for the
    // next write. The refill runs after write() has returned, not inside its callback.
    if (std::exchange(wanted, false)) blocks.refill();
    return dropped;
  }
};

TEST(Blocks, DownMixEachFrameToItsMean) {
  struct Case {
    const char* name;
    std::vector<float> block;
    std::uint32_t channels;
    std::vector<float> expected;
  };
  // A short last frame is divided by the samples it has: seven samples in three channels leave 0.9
  // alone, which stays 0.9 and does not become 0.3. Infinities are silenced like NaN, so they
  // cannot spoil later sums.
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
    Fed fed(48'000, 1);
    EXPECT_EQ(fed.write(c.block, c.channels), 0u);
    EXPECT_EQ(fed.blocks.size(), c.expected.size()) << c.name;
    const auto out = fed.blocks.join();
    ASSERT_EQ(out.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6) << c.name;
  }
}

TEST(Blocks, StopAtTheLimitAndCountWhatWasDropped) {
  // Five samples a second, one second: the limit is one block of five.
  Fed fed(5, 1);
  const std::vector<float> quarter(6, 0.25f);  // three stereo frames
  const std::vector<float> half(8, 0.5f);      // four stereo frames
  EXPECT_EQ(fed.write(quarter, 2), 0u);
  // Three of the five places are taken, so two of these four frames fit and two are dropped. The
  // count is in frames, not in interleaved samples.
  EXPECT_EQ(fed.write(half, 2), 2u);
  EXPECT_EQ(fed.write(half, 2), 4u);
  // Silence obeys the same limit as sound and reports its loss the same way.
  EXPECT_EQ(fed.blocks.write_silence(3), 3u);
  EXPECT_EQ(fed.blocks.join(), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.5f, 0.5f}));
}

TEST(Blocks, HolesAreSilenceAndBlocksJoinInOrder) {
  Fed fed(4, 3);
  const std::vector<float> ramp{1, 2, 3, 4, 5, 6};
  fed.write(ramp, 1);
  fed.blocks.write_silence(3);
  fed.write(ramp, 1);
  // 6 + 3 + 6 samples meet a limit of 4 * 3 = 12, so the last write loses its final three.
  EXPECT_EQ(fed.blocks.size(), 12u);
  EXPECT_EQ(fed.blocks.join(), (std::vector<float>{1, 2, 3, 4, 5, 6, 0, 0, 0, 1, 2, 3}));
}

TEST(Blocks, TheLevelReadsTheNewestTenthOfASecondAcrossBlocks) {
  // 20 samples a second: the level reads the newest two, here one in each of two blocks.
  Fed fed(20, 2);
  EXPECT_EQ(fed.blocks.level(), 0.0f);
  // The nineteen loud samples leave one place in the first block of twenty: 0.05 fills it and
  // -0.05 opens the second block. Had a loud sample been read too, the level would be far above
  // 0.4.
  fed.write(std::vector<float>(19, 1.0f), 1);
  fed.write(std::vector<float>{0.05f, -0.05f}, 1);
  EXPECT_NEAR(fed.blocks.level(), 0.4f, 1e-5);
}

// Ten minutes of 48 kHz stereo in 50 ms pieces, the shape of a long dictation.
TEST(Blocks, ATenMinuteRecordingTakesOnlyBlocksMadeAheadAndJoinsOnce) {
  constexpr std::uint32_t kRate = 48'000, kSeconds = 600;
  Fed fed(kRate, kSeconds);
  // 48,000 / 20 = 2,400 stereo frames, so 4,800 interleaved samples.
  std::vector<float> piece(2 * kRate / 20);
  // Odd samples, the right channel, have half the amplitude, so a down-mix that took just one
  // channel would fail the comparison at the end.
  for (std::size_t i = 0; i < piece.size(); ++i)
    piece[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.01)) * (i % 2 ? 0.5f : 1.0f);
  std::size_t dropped = 0;
  // 12,000 pieces of 2,400 frames make 28,800,000, exactly the limit, so nothing may be dropped
  // yet.
  for (std::uint32_t i = 0; i < kSeconds * 20; ++i) dropped += fed.write(piece, 2);
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(fed.write(piece, 2), piece.size() / 2);  // one piece past the limit

  const std::size_t held = fed.blocks.size();
  ASSERT_EQ(held, std::size_t{kRate} * kSeconds);
  // Taken before join(), which gives the blocks back.
  const auto stats = fed.blocks.stats();
  // Fed's refill made each spare in time, so write() itself never had to allocate.
  EXPECT_EQ(stats.writer_allocations, 0u);
  EXPECT_EQ(stats.peak_blocks_mapped, kSeconds);  // never a spare beyond the limit
  EXPECT_LE(static_cast<double>(stats.peak_blocks_mapped * stats.block_bytes),
            1.10 * static_cast<double>(held * sizeof(float)));

  const auto joined = fed.blocks.join();
  EXPECT_EQ(fed.blocks.stats().blocks_mapped, 0u);
  ASSERT_EQ(joined.size(), held);
  // Frames 2,399 and 2,400 lie on either side of the first seam between pieces. Every piece is the
  // same, so f % 2,400 finds the frame in the piece that was written.
  for (std::size_t f : {std::size_t{0}, std::size_t{2'399}, std::size_t{2'400}, held - 1})
    EXPECT_FLOAT_EQ(joined[f], (piece[2 * (f % 2'400)] + piece[2 * (f % 2'400) + 1]) / 2) << f;
}

TEST(Blocks, AWriterNobodyFeedsMakesAtMostOneBlockAtATime) {
  // With an empty callback no spare is ever asked for, and the writer has to make its own blocks.
  RecordBlocks blocks(1'000, 10, {});
  const std::vector<float> piece(2 * 300);  // 0.3 s of stereo
  // 30 writes of 300 frames make 9,000, which is nine blocks of 1,000. A piece is shorter than a
  // block, so one write can cross at most one block boundary.
  for (int i = 0; i < 30; ++i) blocks.write(piece, 2);
  const auto stats = blocks.stats();
  EXPECT_EQ(blocks.size(), 9'000u);
  EXPECT_EQ(stats.writer_allocations, 8u);  // the first block was made ahead
  EXPECT_EQ(stats.most_allocations_in_one_write, 1u);
}

TEST(Resample, MapsEachRateToSixteenKilohertz) {
  std::vector<float> ramp(48'000);
  std::iota(ramp.begin(), ramp.end(), 0.0f);
  const auto from48 = resample_mono(ramp, 48'000);
  ASSERT_EQ(from48.size(), 16'000u);
  // 48,000 / 16,000 is exactly 3, so output j falls on input 3 * j and nothing is interpolated.
  // The ramp's whole numbers are exact in a float.
  for (std::size_t j = 0; j < from48.size(); j += 997) EXPECT_FLOAT_EQ(from48[j], ramp[3 * j]);

  std::vector<float> wave(44'100);
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<float>(std::sin(i * 0.01));
  const auto from44 = resample_mono(wave, 44'100);
  ASSERT_EQ(from44.size(), 16'000u);
  for (std::size_t j : {0u, 1u, 7'777u, 15'998u, 15'999u}) {
    // Output j lies at input position 2.75625 * j, so j = 1 falls between samples 2 and 3. The
    // test asks only that the value stays between those neighbours, with a little room for
    // rounding.
    const auto i = static_cast<std::size_t>(std::floor(44'100.0 / 16'000.0 * j));
    const float a = wave[i], b = wave[std::min(i + 1, wave.size() - 1)];
    EXPECT_GE(from44[j], std::min(a, b) - 1e-6f) << j;
    EXPECT_LE(from44[j], std::max(a, b) + 1e-6f) << j;
  }

  std::vector<float> low(8'000);
  for (std::size_t i = 0; i < low.size(); ++i) low[i] = static_cast<float>(i % 7);
  const auto from8 = resample_mono(low, 8'000);
  ASSERT_EQ(from8.size(), 16'000u);
  // The last output is left out because its right-hand neighbour would be low[8000], one past the
  // end. It repeats the last input instead, as checked after the loop.
  for (std::size_t j = 0; j + 1 < from8.size(); ++j) {
    // Each output advances half an input sample: even ones land on a sample, odd ones halfway
    // between two. Output 1 is (0 + 1) / 2 = 0.5.
    const float expected = j % 2 == 0 ? low[j / 2] : (low[j / 2] + low[j / 2 + 1]) / 2;
    ASSERT_FLOAT_EQ(from8[j], expected) << j;
  }
  EXPECT_FLOAT_EQ(from8.back(), low.back());

  const std::vector<float> same{0.1f, 0.2f, 0.3f};
  // Input already at 16 kHz comes back unchanged, and a rate of zero gives an empty result.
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
  // At 48 kHz a tenth of a second is 4,800 samples, so the quiet tail fills the window exactly and
  // the loud second before it must not count.
  std::vector<float> loud_then_quiet(48'000, 1.0f);
  loud_then_quiet.insert(loud_then_quiet.end(), 4'800, 0.05f);
  // A steady 0.05 reads as 0.4, a factor of eight, so 0.2 would give 1.6 and is clamped to 1. The
  // pair 0.05 and -0.05 also gives 0.4, so opposite signs do not cancel. At 5 Hz a tenth of a
  // second is less than one sample, and the newest one is still read.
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
  // A missing or unreadable time matches only when the model's own time is unknown too. "12x" does
  // not pass as 12, since the whole line must be a number. The rows with a wrong digest carry the
  // right time, so the digest alone decides them. In the last row the first two lines would match,
  // yet one bad byte after them refuses the marker.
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
  // This is 2^128 - 1, the largest value accepted. One more is refused below and does not wrap
  // round to zero.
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
  // Ideographic and no-break spaces are trimmed at the ends like ASCII ones, while the space
  // between the words stays.
  EXPECT_EQ(trim_unicode_space("\u3000 \t two words\u00a0\n"), "two words");
  EXPECT_EQ(trim_unicode_space(" "), "");
}

TEST(Compatibility, NamesTheSystemFromOsRelease) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    const char* summary;
  };
  // The pretty name wins, then name with version, then the name alone. An empty value counts as
  // missing, so the Alpine row falls through to its name. ID is not used as a fallback.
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
    // The view borrows the row's string, which outlives the call.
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
  // An unreadable system file changes only the summary, while the processor's name is still given.
  EXPECT_EQ(compatibility_of(std::nullopt, "aarch64", true).device_summary,
            "unknown version \u00b7 ARM64");
  // The architecture must be a known one even when the processor flag is true.
  EXPECT_FALSE(compatibility_of(std::nullopt, "riscv64", true).supported);
  // This machine: the real file, no child process.
  const auto here = voice_input_compatibility();
  // The text differs from machine to machine, so only the separator and the agreement with the
  // processor check are tested.
  EXPECT_NE(here.device_summary.find(" \u00b7 "), std::string::npos);
  EXPECT_EQ(here.supported, processor_runs_speech_build());
  // rfind with position 0 looks only at the start, so a result of 0 means the summary begins with
  // this text.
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
  // Comparing the whole string fixes the names and order of the keys as well as their values.
  EXPECT_EQ(boost::json::serialize(to_json(status)),
            "{\"recording\":true,\"model_installed\":true,\"model_verified\":false,"
            "\"test_passed\":false,\"download_in_progress\":true,"
            "\"model_name\":\"Whisper Base English (local)\",\"model_bytes\":147964211,"
            "\"supported\":false,\"device_summary\":\"Debian \u00b7 x86-64\","
            "\"compatibility_reason\":\"Voice Input is not supported on this device.\"}");
  status.compatibility_reason.reset();
  // An absent reason is written as null, not left out. The closing brace in the search shows it is
  // still the last key.
  EXPECT_NE(boost::json::serialize(to_json(status)).find("\"compatibility_reason\":null}"),
            std::string::npos);
  EXPECT_EQ(boost::json::serialize(to_json(DownloadProgress{524288, 147964211})),
            "{\"downloaded_bytes\":524288,\"total_bytes\":147964211}");
}

}  // namespace
