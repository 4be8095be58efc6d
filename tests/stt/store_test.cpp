/*
 * Checks how the engine treats the model, the partial download and the two markers in its models
 * folder, and what its status makes of them. Each test gets a new temporary folder and a
 * 5,000-byte model whose source carries its real size and digest, so verification does real
 * hashing quickly. The tests write, touch and remove the files directly, then compare the engine's
 * status, error texts and marker contents. None of them downloads anything.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vyx_stt/dictation.hpp>
#include <vyx_stt/marker.hpp>
#include <vyx_stt/model_file.hpp>

#include "support.hpp"

namespace {

using namespace stt_test;
using vyx_stt::Dictation;
using vyx_stt::DictationOptions;
using vyx_stt::ModelSource;

// A stand-in model file of a few kilobytes, with the source that describes it.
struct SmallModel {
  std::string bytes;
  ModelSource source;
  SmallModel() {
    // The pattern repeats every 251 bytes, which makes the content the same on every run.
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 131) % 251);
    source = ModelSource{.url = "https://localhost:9/models/ggml-base.en.bin",
                         .size = bytes.size(),
                         .sha256 = sha256_hex(bytes)};
  }
};

class ModelStoreTest : public ::testing::Test {
 protected:
  // The order of these members matters: the engine is built from dir and small, and paths refers
  // into the engine.
  TempDir dir;
  SmallModel small;
  Dictation engine{dir.path() / "models", DictationOptions{.source = small.source}};
  const vyx_stt::ModelPaths& paths = engine.paths();

  void install_verified() {
    write_text(paths.model, small.bytes);
    ASSERT_TRUE(engine.verify_default_model().ok());
  }
  void set_mtime(const fs::path& path, long seconds) {
    // utimensat takes the access time first and the modification time second. Whole seconds give a
    // marker time that ends in 000.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
};

TEST_F(ModelStoreTest, NamesTheFilesBesideTheModel) {
  EXPECT_EQ(paths.model.filename(), "ggml-base.en.bin");
  EXPECT_EQ(paths.partial.filename(), "ggml-base.en.bin.part");
  EXPECT_EQ(paths.verified_marker.filename(), "ggml-base.en.bin.verified");
  EXPECT_EQ(paths.ready_marker.filename(), "ggml-base.en.bin.ready");
  EXPECT_FALSE(fs::exists(dir.path() / "models"));  // nothing is written by creating the engine
}

TEST_F(ModelStoreTest, StatusFollowsTheFiles) {
  struct Step {
    const char* name;
    std::function<void()> change;
    bool installed, verified, test_passed;
  };
  // The steps build on one another's files, so their order matters. The ready marker from the
  // second step counts only once the model is verified. In the last step the marker still exists,
  // but 5,001 bytes against 5,000 is enough to reject the model.
  const std::vector<Step> steps = {
      {"nothing", [] {}, false, false, false},
      {"a ready marker alone proves nothing", [&] { write_text(paths.ready_marker, "ready"); },
       false, false, false},
      {"the model without a marker", [&] { write_text(paths.model, small.bytes); }, true, false,
       false},
      {"verified, with the old ready marker",
       [&] { ASSERT_TRUE(engine.verify_default_model().ok()); }, true, true, true},
      {"the ready marker removed", [&] { fs::remove(paths.ready_marker); }, true, true, false},
      {"a model of another size", [&] { write_text(paths.model, small.bytes + "x"); }, true, false,
       false},
  };
  for (const auto& step : steps) {
    step.change();
    const auto status = engine.status();
    EXPECT_EQ(status.model_installed, step.installed) << step.name;
    EXPECT_EQ(status.model_verified, step.verified) << step.name;
    EXPECT_EQ(status.test_passed, step.test_passed) << step.name;
    EXPECT_FALSE(status.recording) << step.name;
    EXPECT_FALSE(status.download_in_progress) << step.name;
    EXPECT_EQ(status.model_name, "Whisper Base English (local)");
    // This is the size the source states, not that of the file: it stays 5,000 with no model
    // present and with one of 5,001 bytes.
    EXPECT_EQ(status.model_bytes, small.bytes.size());
  }
}

TEST_F(ModelStoreTest, StatusTrustsTheMarkerAndTimeWithoutHashing) {
  install_verified();
  // The marker holds the digest and the model's modification time in milliseconds, each on its own
  // line.
  const auto marker = read_text(paths.verified_marker);
  EXPECT_EQ(marker, small.source.sha256 + "\n" +
                        vyx_stt::millis_text(*vyx_stt::modified_millis(paths.model)) + "\n");
  // Same size, other bytes, same time: status does not read the model, so it still counts.
  struct stat before {};
  ::stat(paths.model.c_str(), &before);
  std::string other = small.bytes;
  // Flipping one bit changes the digest but not the size, which status does check.
  other[10] ^= 1;
  write_text(paths.model, other);
  // Writing the file moved its time, so the saved one is put back to make the marker match again.
  const struct timespec times[2] = {before.st_mtim, before.st_mtim};
  ::utimensat(AT_FDCWD, paths.model.c_str(), times, 0);
  EXPECT_TRUE(engine.status().model_verified);
  // Touching it is enough to need a new verification, which now finds the damage.
  set_mtime(paths.model, 1'000'000'000);
  EXPECT_FALSE(engine.status().model_verified);
  EXPECT_EQ(engine.verify_default_model().error(),
            "The local voice model failed its checksum. Repair the download in Settings.");
  // The right bytes again: verification writes a marker with the new time.
  write_text(paths.model, small.bytes);
  set_mtime(paths.model, 1'200'000'000);
  ASSERT_TRUE(engine.verify_default_model().ok());
  // 1,200,000,000 seconds are 1,200,000,000,000 milliseconds.
  EXPECT_EQ(read_text(paths.verified_marker), small.source.sha256 + "\n1200000000000\n");
  EXPECT_TRUE(engine.status().model_verified);
  // A marker written with CRLF lines is accepted.
  write_text(paths.verified_marker, small.source.sha256 + "\r\n1200000000000\r\n");
  EXPECT_TRUE(engine.status().model_verified);
}

TEST_F(ModelStoreTest, VerificationNamesWhatIsWrong) {
  EXPECT_EQ(engine.verify_default_model().error(),
            "Could not read the local voice model: No such file or directory");
  // Both size and digest are wrong now, and the size is the one reported.
  write_text(paths.model, small.bytes.substr(0, 1234));
  EXPECT_EQ(engine.verify_default_model().error(),
            "The local voice model is incomplete (1234 of 5000 bytes).");
  EXPECT_FALSE(fs::exists(paths.verified_marker));
  // Expecting 1,234 bytes lets the cut file pass the size check, so the digest is what fails.
  EXPECT_EQ(vyx_stt::verify_model_file(paths.model, 1234, small.source.sha256).error(),
            "The local voice model failed its checksum. Repair the download in Settings.");
}

TEST_F(ModelStoreTest, TheTestMarkNeedsAVerifiedModel) {
  EXPECT_EQ(engine.mark_test_passed().error(), "Verify the local voice model before testing it.");
  // A refused mark leaves no file behind that could count after a later verification.
  EXPECT_FALSE(fs::exists(paths.ready_marker));
  install_verified();
  ASSERT_TRUE(engine.mark_test_passed().ok());
  EXPECT_EQ(read_text(paths.ready_marker), "ready");
  EXPECT_TRUE(engine.status().test_passed);
}

TEST_F(ModelStoreTest, DeleteRemovesTheFilesInOrderAndStopsAtTheFirstFailure) {
  install_verified();
  ASSERT_TRUE(engine.mark_test_passed().ok());
  // A partial "file" that cannot be unlinked: the model before it goes, the markers stay.
  fs::create_directories(paths.partial / "inside");
  const auto failed = engine.delete_default_model();
  // The model comes first in the order and the partial file next, so the failure leaves both
  // markers in place. On Linux, unlinking a directory fails with this message.
  EXPECT_EQ(failed.error(), "Could not remove " + paths.partial.string() + ": Is a directory");
  EXPECT_FALSE(fs::exists(paths.model));
  EXPECT_TRUE(fs::exists(paths.verified_marker));
  EXPECT_TRUE(fs::exists(paths.ready_marker));

  fs::remove_all(paths.partial);
  // The model is already gone, so this call has to pass over it and carry on to the markers.
  ASSERT_TRUE(engine.delete_default_model().ok());
  EXPECT_FALSE(fs::exists(paths.verified_marker));
  EXPECT_FALSE(fs::exists(paths.ready_marker));
  // The folder itself is kept.
  EXPECT_TRUE(fs::is_empty(dir.path() / "models"));
}

TEST_F(ModelStoreTest, DeleteWithOnlyTheReadyMarkerRemovesJustThat) {
  // Files are removed by name and the folder is not swept, so a stranger in it must survive.
  write_text(dir.path() / "models" / "other.txt", "kept");
  write_text(paths.ready_marker, "ready");
  ASSERT_TRUE(engine.delete_default_model().ok());
  EXPECT_FALSE(fs::exists(paths.ready_marker));
  EXPECT_TRUE(fs::exists(dir.path() / "models" / "other.txt"));
  EXPECT_TRUE(engine.delete_default_model().ok());  // nothing left to remove is not an error
}

TEST_F(ModelStoreTest, StartNeedsAVerifiedModelAndStopNeedsARecording) {
  // The refused start leaves no recording behind, so the stop that follows is refused as well.
  EXPECT_EQ(engine.start().error(), "Set up and verify Voice Input in Settings first.");
  EXPECT_EQ(engine.stop_and_transcribe().error(), "Dictation is not recording.");
  EXPECT_FALSE(engine.status().recording);
  engine.cancel();  // idle: nothing to do, nothing to report
  // With no recording the level reads as silence and is not an error.
  EXPECT_EQ(engine.input_level(), 0.0f);
}

}  // namespace
