/*
 * Checks where dictation_model_source points: a fixed default, and in test builds an override read
 * from three environment variables. ModelOverride sets the variables for a scope and removes them
 * at its end, so the calls inside that scope see them. The override counts only as a whole: one
 * part that is absent or malformed leaves the default in place.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/dictation_commands.hpp"

namespace {

using tenvora_desktop::dictation_model_source;

// Sets the three test-build variables for one scope.
struct ModelOverride {
  ModelOverride(const char* url, const char* sha256, const char* bytes) {
    set("TENVORA_TEST_SPEECH_MODEL_URL", url);
    set("TENVORA_TEST_SPEECH_MODEL_SHA256", sha256);
    set("TENVORA_TEST_SPEECH_MODEL_BYTES", bytes);
  }
  ~ModelOverride() {
    for (const char* name : {"TENVORA_TEST_SPEECH_MODEL_URL", "TENVORA_TEST_SPEECH_MODEL_SHA256",
                             "TENVORA_TEST_SPEECH_MODEL_BYTES"})
      ::unsetenv(name);
  }
  // A null value sets nothing, which is how a case leaves one part out.
  static void set(const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
  }
};

TEST(DictationModelSource, IsThePublishedBaseEnglishModel) {
  const auto source = dictation_model_source();
  EXPECT_EQ(source.url,
            "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin");
  EXPECT_EQ(source.size, 147'964'211u);
  EXPECT_EQ(source.sha256, "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002");
  EXPECT_EQ(source.connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(source.stall_window, std::chrono::seconds(30));
  EXPECT_EQ(source.stall_min_bytes, 65'536u);
}

TEST(DictationModelSource, TestBuildsTakeAWholeOverrideOrNone) {
  const std::string sha(64, 'c');
  {
    ModelOverride all("https://localhost:4444/models/ggml-base.en.bin", sha.c_str(), "8050482");
    const auto source = dictation_model_source();
    EXPECT_EQ(source.url, "https://localhost:4444/models/ggml-base.en.bin");
    EXPECT_EQ(source.sha256, sha);
    EXPECT_EQ(source.size, 8'050'482u);
  }
  struct Case {
    const char* sha256;
    const char* bytes;
  };
  // In turn: no digest, no size, a digest of 3 characters instead of 64, a size that is no number,
  // a negative size, and one of twenty nines, which does not fit in 64 bits.
  for (const auto& c : {Case{nullptr, "10"}, Case{sha.c_str(), nullptr}, Case{"abc", "10"},
                        Case{sha.c_str(), "ten"}, Case{sha.c_str(), "-1"},
                        Case{sha.c_str(), "99999999999999999999"}}) {
    ModelOverride part("https://localhost:4444/models/ggml-base.en.bin", c.sha256, c.bytes);
    EXPECT_EQ(dictation_model_source().size, 147'964'211u);
  }
}

}  // namespace
