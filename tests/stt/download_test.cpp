/*
 * Downloads a voice model from a local test host into a temporary folder and checks what is left
 * behind: the installed file, the partial file, the progress calls and the status. ModelHost can
 * be told to misbehave or to hold back the end of the file, which lets a test act while a download
 * is certain to be unfinished. The fixture shares one host, clears its faults before each test and
 * gives each test its own folder. Tests that hold the host run the download on a second thread and
 * release it themselves.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include <vyx_stt/dictation.hpp>

#include "../support/umask.hpp"
#include "model_host.hpp"

namespace {

using namespace stt_test;
using namespace std::chrono_literals;
using vyx_stt::Dictation;
using vyx_stt::DictationOptions;

// The spacing, in bytes, on which the bound for the number of progress calls is based.
constexpr std::uint64_t kStep = 524'288;

// The progress calls of one download.
struct Progress {
  // The callback may run on another thread than the test that reads the calls.
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  // The returned function keeps a pointer to this object, so the Progress must outlive the
  // download it is given to.
  vyx_stt::ProgressFn fn() {
    return [this](std::uint64_t done, std::uint64_t total) {
      std::lock_guard lock(mutex);
      calls.emplace_back(done, total);
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};

class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host = new ModelHost(3'000'000); }
  static void TearDownTestSuite() { delete host; }
  // The host outlives each test, so a fault set by one would otherwise reach the next. Setting
  // faults also restarts the request count that several tests compare with exact numbers.
  void SetUp() override { host->faults(""); }

  // The folder is not created here; the download has to make it. The long default window keeps a
  // slow machine from being mistaken for a stalled host.
  std::unique_ptr<Dictation> engine(std::chrono::milliseconds stall_window = 30s) {
    auto source = host->source();
    source.stall_window = stall_window;
    return std::make_unique<Dictation>(dir.path() / "models", DictationOptions{.source = source});
  }
  static void expect_idle(const Dictation& e) { EXPECT_FALSE(e.status().download_in_progress); }
  // Progress must open with 0, end with the full size and never go backwards, with the same total
  // throughout. The count is bounded too: 3,000,000 bytes hold 5 whole steps of 524,288, so at
  // most 5 + 3 = 8 calls are allowed.
  void expect_progress_shape(Progress& p, std::uint64_t total) {
    std::lock_guard lock(p.mutex);
    ASSERT_FALSE(p.calls.empty());
    EXPECT_EQ(p.calls.front(), std::make_pair(std::uint64_t{0}, total));
    EXPECT_EQ(p.calls.back(), std::make_pair(total, total));
    for (std::size_t i = 1; i < p.calls.size(); ++i) {
      EXPECT_GE(p.calls[i].first, p.calls[i - 1].first);
      EXPECT_EQ(p.calls[i].second, total);
    }
    EXPECT_LE(p.calls.size(), total / kStep + 3);
  }

  static ModelHost* host;
  TempDir dir;
};
ModelHost* DownloadTest::host = nullptr;

TEST_F(DownloadTest, DownloadsChecksAndInstallsWithProgress) {
  auto e = engine();
  write_text(e->paths().ready_marker, "ready");  // an old test mark goes with the old model
  Progress progress;
  ASSERT_TRUE(e->install_default_model_with_progress(progress.fn()).ok());
  expect_progress_shape(progress, host->source().size);
  const auto status = e->status();
  EXPECT_TRUE(status.model_verified);
  EXPECT_FALSE(status.test_passed);
  EXPECT_FALSE(fs::exists(e->paths().ready_marker));
  EXPECT_FALSE(fs::exists(e->paths().partial));
  EXPECT_EQ(sha256_hex(read_text(e->paths().model)), host->source().sha256);
  expect_idle(*e);

  // Verified already: nothing is fetched, nothing reported.
  host->faults("");
  // A fresh recorder and a restarted request count, so the zeros below speak for the second
  // install alone.
  Progress again;
  ASSERT_TRUE(e->install_default_model_with_progress(again.fn()).ok());
  EXPECT_EQ(again.count(), 0u);
  EXPECT_EQ(host->requests(), 0);
}

// The model's folder may be the first made in the state folder, which is the owner's alone.
TEST_F(DownloadTest, TheFoldersMadeForTheModelAreTheOwnersAlone) {
  // With no mask, the permissions are exactly those the code asks for. Under a mask of 077,
  // folders created with wide permissions would come out as 0700 too, and the test would prove
  // nothing.
  test_support::ScopedUmask no_mask(0);
  Dictation e(dir.path() / "state" / "models", DictationOptions{.source = host->source()});
  Progress progress;
  ASSERT_TRUE(e.install_default_model_with_progress(progress.fn()).ok());
  EXPECT_EQ(test_support::permissions_of((dir.path() / "state").c_str()), 0700u);
  EXPECT_EQ(test_support::permissions_of((dir.path() / "state" / "models").c_str()), 0700u);
}

TEST_F(DownloadTest, EachFaultEndsWithItsTextAndLeavesNoModel) {
  const auto size = host->source().size;
  const std::string download = "Could not download the local voice model: ";
  struct Case {
    const char* faults;
    const char* options;
    std::string error;  // the whole text, or its beginning when it ends in "…"
    bool partial_kept;
  };
  // The partial file stays when the transfer stopped early, timed out or failed its checksum, and
  // is gone after an HTTP error, an oversized file or a refused redirect. For the cut and short
  // cases the text names half the file: 1500000 of 3000000 bytes.
  const std::vector<Case> cases = {
      {R"("status_404")", "{}", download + "The requested URL returned error: 404", false},
      {R"("status_500")", "{}", download + "The requested URL returned error: 500", false},
      {R"("cut")", "{}",
       "The local voice model is incomplete (" + std::to_string(size / 2) + " of " +
           std::to_string(size) + " bytes).",
       true},
      {R"("short")", "{}",
       "The local voice model is incomplete (" + std::to_string(size / 2) + " of " +
           std::to_string(size) + " bytes).",
       true},
      {R"("corrupt")", "{}",
       "The local voice model failed its checksum. Repair the download in Settings.", true},
      {R"("oversize")", "{}", download + "the file is larger than expected…", false},
      {R"("oversize")", R"({"declare_length":false})",
       download + "the file is larger than expected…", false},
      {R"("stall")", R"({"stall_after":100000})", download + "the download timed out…", true},
      {R"("trickle")", R"({"trickle_ms":100})", download + "the download timed out…", true},
      {R"("redirect_http")", "{}", download + "…", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.faults) + " " + c.options);
    host->faults(c.faults, c.options);
    // Each case has its own folder, so a partial file kept by one cannot influence the next.
    TempDir own;
    auto source = host->source();
    // Short enough that the two timeout cases end quickly.
    source.stall_window = 700ms;
    Dictation e(own.path() / "models", DictationOptions{.source = source});
    Progress progress;
    const auto result = e.install_default_model_with_progress(progress.fn());
    ASSERT_FALSE(result.ok());
    // The ellipsis takes three bytes in UTF-8, which is why 3 is cut off before the beginnings are
    // compared.
    if (c.error.ends_with("…"))
      EXPECT_TRUE(result.error().starts_with(c.error.substr(0, c.error.size() - 3)))
          << result.error();
    else
      EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(fs::exists(e.paths().partial), c.partial_kept);
    EXPECT_FALSE(fs::exists(e.paths().model));
    EXPECT_FALSE(e.status().model_verified);
    expect_idle(e);
    // Whatever the host sent, no more than the expected size ever reached the disk.
    std::lock_guard lock(progress.mutex);
    for (const auto& [done, total] : progress.calls) EXPECT_LE(done, size);
    if (fs::exists(e.paths().partial)) {
      EXPECT_LE(fs::file_size(e.paths().partial), size);
    }
  }
}

TEST_F(DownloadTest, ACutDownloadIsStartedAgainFromZero) {
  auto e = engine();
  host->faults(R"("cut")");
  // An empty progress function is allowed; the download then runs without reporting.
  ASSERT_FALSE(e->install_default_model_with_progress({}).ok());
  ASSERT_TRUE(fs::exists(e->paths().partial));
  host->faults("");
  Progress progress;
  ASSERT_TRUE(e->install_default_model_with_progress(progress.fn()).ok());
  // The first call must report 0 and not the half already on disk, which shows a restart instead
  // of a resume. The checksum below would also fail if the new bytes had been appended to the old
  // ones.
  expect_progress_shape(progress, host->source().size);
  EXPECT_EQ(sha256_hex(read_text(e->paths().model)), host->source().sha256);
}

TEST_F(DownloadTest, RedirectsAreFollowedOverHttpsOnly) {
  host->faults(R"("redirect")");
  auto e = engine();
  ASSERT_TRUE(e->install_default_model_with_progress({}).ok());
  const auto served = host->served();
  // One request for the original path and one for the place it points to. The table above covers
  // the opposite case, a redirect that is refused.
  EXPECT_EQ(served.at("requests").as_int64(), 2);
  EXPECT_EQ(boost::json::serialize(served.at("paths")),
            R"(["/models/ggml-base.en.bin","/moved/ggml-base.en.bin"])");
}

TEST_F(DownloadTest, CancelStopsTheDownloadAndRemovesThePartialFile) {
  // The host keeps back the last 1,000,000 bytes until release(), so the download cannot finish
  // before it is canceled.
  host->faults(R"("hold")", R"({"hold_bytes":1000000})");
  auto e = engine();
  // The future is declared after the engine, so on leaving the test its destructor waits for the
  // task before the engine goes.
  auto running =
      std::async(std::launch::async, [&] { return e->install_default_model_with_progress({}); });
  // Waiting for the file as well as the flag makes sure the cancel has a partial file to remove.
  ASSERT_TRUE(eventually(
      [&] { return fs::exists(e->paths().partial) && e->status().download_in_progress; }));
  e->cancel_model_download();
  // The result arrives while the host is still holding, so canceling does not depend on more data
  // coming in.
  const auto result = running.get();
  EXPECT_EQ(result.error(), "Voice model download canceled.");
  EXPECT_FALSE(fs::exists(e->paths().partial));
  EXPECT_FALSE(fs::exists(e->paths().model));
  expect_idle(*e);
  host->release();
}

TEST_F(DownloadTest, ACancelBeforeTheJobRunsIsKept) {
  auto e = engine();
  {
    // The claim takes the single download place before any work starts, so the status already
    // shows a download and a cancel has something to act on. Running the install with that claim
    // must then honour the earlier cancel without sending a request.
    auto claim = e->claim_download();
    ASSERT_TRUE(claim.ok());
    EXPECT_TRUE(e->status().download_in_progress);
    e->cancel_model_download();  // pressed while the job still waits for a thread
    EXPECT_EQ(e->install_default_model_with_progress(*claim, {}).error(),
              "Voice model download canceled.");
    EXPECT_EQ(host->requests(), 0);
  }
  // Checked after the block, once the claim itself has been destroyed.
  expect_idle(*e);
}

TEST_F(DownloadTest, OnlyOneDownloadRunsAtATime) {
  host->faults(R"("hold")", R"({"hold_bytes":1000000})");
  auto e = engine();
  auto first =
      std::async(std::launch::async, [&] { return e->install_default_model_with_progress({}); });
  // One request at the host proves that the first download holds the place; without this wait the
  // second call could get there first.
  ASSERT_TRUE(eventually([&] { return host->requests() == 1; }));
  EXPECT_EQ(e->install_default_model_with_progress({}).error(),
            "The local voice model is already downloading.");
  EXPECT_TRUE(e->status().download_in_progress);
  // The refused second call must not have disturbed the first, which now receives its last bytes
  // and installs normally.
  host->release();
  ASSERT_TRUE(first.get().ok());
  EXPECT_TRUE(e->status().model_verified);
  expect_idle(*e);
}

TEST_F(DownloadTest, ADeleteDuringTheDownloadLeavesNoModel) {
  host->faults(R"("hold")", R"({"hold_bytes":100000})");
  auto e = engine();
  auto running =
      std::async(std::launch::async, [&] { return e->install_default_model_with_progress({}); });
  // Waits until everything but the held 100,000 bytes has been sent, 2,900,000 of 3,000,000, so
  // the delete comes when the download is nearly done.
  ASSERT_TRUE(eventually([&] {
    return host->served().at("bytes").as_int64() ==
           static_cast<std::int64_t>(host->source().size) - 100000;
  }));
  ASSERT_TRUE(e->delete_default_model().ok());
  // Released only after the delete, so the rest of the file is available: if the delete had not
  // canceled the download, it could now finish and put the model back.
  host->release();
  EXPECT_EQ(running.get().error(), "Voice model download canceled.");
  EXPECT_FALSE(fs::exists(e->paths().model));
  EXPECT_FALSE(fs::exists(e->paths().partial));
  EXPECT_FALSE(e->status().model_installed);
}

// Uses its own host, since the shared one serves a much smaller file. The bound follows the same
// rule as above: 147,964,211 bytes hold 282 whole steps of 524,288, and 282 + 3 = 285.
TEST(FullSizeDownload, ReportsAtMost285Times) {
  ModelHost host(147'964'211);
  TempDir dir;
  Dictation e(dir.path() / "models", DictationOptions{.source = host.source()});
  Progress progress;
  ASSERT_TRUE(e.install_default_model_with_progress(progress.fn()).ok());
  EXPECT_LE(progress.count(), 285u);
  // Read without the lock, as the install has already returned.
  EXPECT_EQ(progress.calls.back(),
            std::make_pair(std::uint64_t{147'964'211}, std::uint64_t{147'964'211}));
  EXPECT_TRUE(e.status().model_verified);
}

}  // namespace
