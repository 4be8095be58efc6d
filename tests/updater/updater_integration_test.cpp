#include <gtest/gtest.h>

#include <framework/updater/install.hpp>
#include <framework/updater/manifest.hpp>
#include <framework/updater/updater.hpp>

#include "support.hpp"

namespace {

using namespace updater_test;
using fw::updater::Updater;
using fw::updater::UpdaterSettings;

class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new DevUpdateServer(); }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override {
    server->state(R"({"version":"0.2.0","notes":"Bug fixes.","faults":[]})");
  }

  Updater updater(std::string pubkey = server->pubkey()) {
    auto made = Updater::make(UpdaterSettings{
        .endpoint = server->origin() + "/latest.json",
        .pubkey = std::move(pubkey),
        .target = std::string(fw::updater::host_target()),
        .current_version = "0.1.15",
        .idle_limit = std::chrono::seconds(10),
    });
    if (!made) throw std::runtime_error(made.error());
    return std::move(*made);
  }
  // The error text of check, then download, for the server's current state.
  std::string first_error() {
    const auto u = updater();
    auto release = run(u.check());
    if (!release) return release.error();
    if (!*release) return "no update";
    auto bytes = run(u.download(**release));
    return bytes ? "ok" : bytes.error();
  }
  void faults(const std::string& list) {
    server->state(R"({"version":"0.2.0","faults":[)" + list + "]}");
  }

  static DevUpdateServer* server;
};
DevUpdateServer* UpdaterTest::server = nullptr;

TEST_F(UpdaterTest, FindsDownloadsAndVerifiesTheRelease) {
  const auto u = updater();
  auto release = run(u.check());
  ASSERT_TRUE(release.ok()) << release.error();
  ASSERT_TRUE(release->has_value());
  EXPECT_EQ((*release)->version, "0.2.0");
  EXPECT_EQ((*release)->notes, "Bug fixes.");
  auto bytes = run(u.download(**release));
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_GT(bytes->size(), 100u);
}

TEST_F(UpdaterTest, NoNewerReleaseIsNoUpdate) {
  for (const char* fault : {R"("no_update")", R"("older_version")"}) {
    faults(fault);
    EXPECT_EQ(first_error(), "no update") << fault;
  }
  server->state(R"({"version":"0.1.15","faults":[]})");
  EXPECT_EQ(first_error(), "no update");
}

TEST_F(UpdaterTest, EachFaultGivesItsOwnText) {
  const std::string no_platform = "the platform `" + std::string(fw::updater::host_target()) +
                                  "` was not found on the response `platforms` object";
  const std::pair<const char*, const char*> cases[] = {
      {R"("manifest_status")", "Update check failed with status: 500"},
      {R"("manifest_not_json")", "the updater response is not a JSON object"},
      {R"("bad_version")", "the updater response has an invalid version: one.two"},
      {R"("bad_pub_date")", "the updater response has an invalid `pub_date`: yesterday"},
      {R"("missing_url")", "the `url` field was not set on the updater response"},
      {R"("missing_signature")", "the `signature` field was not set on the updater response"},
      {R"("missing_platform")", no_platform.c_str()},
      {R"("bad_signature")", "the update signature does not match the archive"},
      {R"("wrong_key")", "the update was signed with another key than the configured one"},
      {R"("garbled_signature")", "the update signature is not a minisign signature"},
      {R"("archive_status")", "Download request failed with status: 404"},
      {R"("truncated_archive")", nullptr},
      {R"("flat")", "ok"},
      {R"("legacy_signature")", "ok"},
      {R"("no_notes")", "ok"},
  };
  for (auto [fault, want] : cases) {
    faults(fault);
    const auto error = first_error();
    if (want)
      EXPECT_EQ(error, want) << fault;
    else
      EXPECT_TRUE(error.starts_with("the response from localhost:")) << fault << ": " << error;
  }
}

TEST_F(UpdaterTest, OtherKeyRefusesTheRelease) {
  const auto u = updater(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDlDNUU2QUM4RDg1MTg4QwpSV1NNR0lXTnJP"
      "YkZTWFhCMGZLT2RvLzlNZjJCL1JnSE5nTXhHL055bFZDM3NlQk1tM3NnWUZVNwo=");
  auto release = run(u.check());
  ASSERT_TRUE(release.ok() && release->has_value());
  EXPECT_EQ(run(u.download(**release)).error(),
            "the update was signed with another key than the configured one");
}

TEST_F(UpdaterTest, InstallSwapsAndEvilArchivesAreRefused) {
  TempDir dir;
  const auto app = dir.path() / "apps" / "Tenvora";
  write_text(app / "tenvora", "old\n");
  const auto install = [&]() -> tenvora::Result<void> {
    const auto u = updater();
    auto release = run(u.check());
    if (!release) return std::move(release).take_error();
    auto bytes = run(u.download(**release));
    if (!bytes) return std::move(bytes).take_error();
    return fw::updater::install_archive(*bytes, app, "tenvora");
  };
  const std::pair<const char*, const char*> evil[] = {
      {"evil_absolute", "/tmp/dev-update-evil"},
      {"evil_dotdot", "bin/../../dev-update-evil"},
      {"evil_symlink", "escape"},
      {"evil_absolute_symlink", "escape"},
      {"evil_hardlink", "escape"},
      {"evil_device", "fifo"},
  };
  for (auto [fault, entry] : evil) {
    faults(std::string("\"") + fault + "\"");
    auto done = install();
    ASSERT_FALSE(done.ok()) << fault;
    EXPECT_EQ(done.error(), std::string("the update archive has an unsafe entry: ") + entry);
    EXPECT_EQ(read_text(app / "tenvora"), "old\n") << fault;
    EXPECT_FALSE(fs::exists(dir.path() / "dev-update-evil")) << fault;
    EXPECT_FALSE(fs::exists(dir.path() / "apps" / "dev-update-evil")) << fault;
    EXPECT_EQ(std::distance(fs::directory_iterator(app.parent_path()), {}), 1) << fault;
  }
  faults(R"("missing_app")");
  EXPECT_EQ(install().error(), "the update archive does not contain the application");
  EXPECT_EQ(read_text(app / "tenvora"), "old\n");

  faults("");
  auto done = install();
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_text(app / "tenvora"), "#!/bin/sh\necho 0.2.0\n");
  EXPECT_EQ(read_text(app / "bin" / "version"), "0.2.0\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(app.parent_path()), {}), 1);
}

}  // namespace
