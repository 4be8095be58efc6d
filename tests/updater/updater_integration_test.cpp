/*
 * Runs the updater end to end against the development server: check reads the manifest, download
 * fetches and verifies the archive, and install_archive puts it into an application folder. One
 * server process serves the whole suite and holds the release and its faults as state. SetUp
 * resets that state before each test; within a test, a fault must be set before the request it
 * should affect. Installs happen in temporary folders, where counting the entries beside the
 * application shows what was left behind.
 */
#include <gtest/gtest.h>

#include <framework/updater/install.hpp>
#include <framework/updater/leftovers.hpp>
#include <framework/updater/manifest.hpp>
#include <framework/updater/release_list.hpp>
#include <framework/updater/updater.hpp>

#include "support.hpp"

namespace {

using namespace updater_test;
using fw::updater::Updater;
using fw::updater::UpdaterSettings;

class UpdaterTest : public ::testing::Test {
 protected:
  // Started once for the suite, so its archive count carries over from test to test.
  static void SetUpTestSuite() { server = new DevUpdateServer(); }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override {
    server->state(R"({"version":"0.2.0","notes":"Bug fixes.","faults":[]})");
  }

  // The default argument is evaluated at each call, when the server already exists.
  Updater updater(std::string pubkey = server->pubkey()) {
    auto made = Updater::make(UpdaterSettings{
        .endpoint = server->origin() + "/latest.json",
        .pubkey = std::move(pubkey),
        .target = std::string(fw::updater::host_target()),
        .current_version = "0.1.15",
        .idle_limit = std::chrono::seconds(10),
    });
    // Throws because gtest's ASSERT macros cannot be used in a function that returns a value.
    if (!made) throw std::runtime_error(made.error());
    return std::move(*made);
  }
  // The error text of check, then download, for the server's current state.
  std::string first_error() {
    // check has three outcomes: an error, success without a release, and success with one. "no
    // update" and "ok" are this helper's own words, not texts of the updater.
    const auto u = updater();
    auto release = run(u.check());
    if (!release) return release.error();
    if (!*release) return "no update";
    auto bytes = run(u.download(**release));
    return bytes ? "ok" : bytes.error();
  }
  void faults(const std::string& list) {
    // The list is pasted into a JSON array, so names bring their own quotes and an empty string
    // means no faults.
    server->state(R"({"version":"0.2.0","faults":[)" + list + "]}");
  }

  static DevUpdateServer* server;
};
DevUpdateServer* UpdaterTest::server = nullptr;

TEST_F(UpdaterTest, FindsDownloadsAndVerifiesTheRelease) {
  const auto u = updater();
  auto release = run(u.check());
  ASSERT_TRUE(release.ok()) << release.error();
  // A successful check may still hold no release, so this is asserted before the release is
  // dereferenced.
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
  // The offered version equals the running one, which is no update either.
  server->state(R"({"version":"0.1.15","faults":[]})");
  EXPECT_EQ(first_error(), "no update");
}

TEST_F(UpdaterTest, EachFaultGivesItsOwnText) {
  const std::string no_platform = "the platform `" + std::string(fw::updater::host_target()) +
                                  "` was not found on the response `platforms` object";
  // The expected text depends on the machine running the test: a linux-x86_64 host is offered a
  // signature for linux-aarch64, any other host one for linux-x86_64.
  const std::string other_platform =
      "the update signature is for platform " +
      std::string(fw::updater::host_target() == "linux-x86_64" ? "linux-aarch64" : "linux-x86_64") +
      ", not " + std::string(fw::updater::host_target());
  // A null text marks a case whose message is checked by its beginning alone. The c_str pointers
  // stay valid because both strings outlive the table.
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
      {R"("rolled_back")", "the update signature is for version 0.1.14, not 0.2.0"},
      {R"("other_platform")", other_platform.c_str()},
      {R"("unnamed_signature")",
       "the update signature does not name the release's version and platform"},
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
  // The check succeeds even with the wrong key; the refusal comes from the download.
  ASSERT_TRUE(release.ok() && release->has_value());
  EXPECT_EQ(run(u.download(**release)).error(),
            "the update was signed with another key than the configured one");
}

// An older release, signed as what it is, offered under a newer version: refused before its
// archive is fetched, and nothing installed.
TEST_F(UpdaterTest, AnOlderSignedReleaseServedAsNewerIsRefused) {
  TempDir dir;
  const auto app = dir.path() / "apps" / "Tenvora";
  // Sets up an installed application: one file, and a list that names it as the release's own.
  write_text(app / "tenvora", "old\n");
  write_text(app / fw::updater::kReleaseListName, "tenvora\n");
  faults(R"("rolled_back")");
  // The count runs on across tests, so only the difference from this value means anything.
  const int before = server->archive_requests();
  const auto u = updater();
  auto release = run(u.check());
  ASSERT_TRUE(release.ok() && release->has_value());
  // The manifest's claim is taken at this stage. The contradiction appears in download, where the
  // signature names 0.1.14.
  EXPECT_EQ((*release)->version, "0.2.0");
  auto bytes = run(u.download(**release));
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "the update signature is for version 0.1.14, not 0.2.0");
  EXPECT_EQ(server->archive_requests(), before);
  EXPECT_EQ(read_text(app / "tenvora"), "old\n");
  // One entry means that nothing was unpacked or set aside next to the application.
  EXPECT_EQ(std::distance(fs::directory_iterator(app.parent_path()), {}), 1);
}

TEST_F(UpdaterTest, InstallSwapsAndEvilArchivesAreRefused) {
  TempDir dir;
  // The extra apps folder gives entries that climb out of the unpacked tree a place inside the
  // temporary folder to land, where the test can look for them.
  const auto app = dir.path() / "apps" / "Tenvora";
  write_text(app / "tenvora", "old\n");
  write_text(app / fw::updater::kReleaseListName, "tenvora\n");
  // Passes on the first error of check, download or install. The return type is spelled out
  // because the return statements yield different types. The release is not tested for being
  // empty, so the server must offer a newer version.
  const auto install = [&]() -> tenvora::Result<void> {
    const auto u = updater();
    auto release = run(u.check());
    if (!release) return std::move(release).take_error();
    auto bytes = run(u.download(**release));
    if (!bytes) return std::move(bytes).take_error();
    return fw::updater::install_archive(*bytes, app, "tenvora");
  };
  // The second member is the entry name the error must quote. Links are reported by their own
  // name, not by their target.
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
    // From a folder next to the application, "bin/../../dev-update-evil" would resolve to this
    // path.
    EXPECT_FALSE(fs::exists(dir.path() / "apps" / "dev-update-evil")) << fault;
    // A refused archive must also take its partly unpacked folder away again.
    EXPECT_EQ(std::distance(fs::directory_iterator(app.parent_path()), {}), 1) << fault;
  }
  faults(R"("missing_app")");
  EXPECT_EQ(install().error(), "the update archive does not contain the application");
  EXPECT_EQ(read_text(app / "tenvora"), "old\n");

  // Clears the fault left by the step before; the same install must now succeed, so the refusals
  // came from the archives.
  faults("");
  auto done = install();
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_text(app / "tenvora"), "#!/bin/sh\necho 0.2.0\n");
  EXPECT_EQ(read_text(app / "bin" / "version"), "0.2.0\n");
  // The previous version stays beside until the new one has started.
  EXPECT_EQ(std::distance(fs::directory_iterator(app.parent_path()), {}), 2);
  // The sweep returns how many leftovers it removed: the previous version, which was the second
  // entry counted above.
  EXPECT_EQ(fw::updater::sweep_leftovers(app).value(), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(app.parent_path()), {}), 1);
}

// The release as the user installs it by hand: its archive unpacked with tar. In a folder of
// its own it is updated; among other programs it is refused, and none of them is touched.
TEST_F(UpdaterTest, AReleaseUnpackedByHandIsUpdatedOnlyInAFolderOfItsOwn) {
  TempDir dir;
  const auto u = updater();
  // Changes the server's offer and returns the archive's bytes, so an archive fetched earlier
  // stays usable after the next call. The updater still runs as 0.1.15, which makes both versions
  // used here newer.
  const auto archive_of = [&](const std::string& version) {
    server->state(R"({"version":")" + version + R"(","faults":[]})");
    auto release = run(u.check());
    if (!release || !*release) throw std::runtime_error("no release " + version);
    auto bytes = run(u.download(**release));
    if (!bytes) throw std::runtime_error(bytes.error());
    return std::move(*bytes);
  };
  const auto unpack = [&](const std::vector<std::uint8_t>& bytes, const fs::path& folder) {
    // Each unpacking reuses this file name, so the temporary folder gains one archive file however
    // often it is called.
    const auto file = dir.path() / "release.tar.gz";
    write_text(file, std::string(bytes.begin(), bytes.end()));
    fs::create_directories(folder);
    shell("tar xzf '" + file.string() + "' -C '" + folder.string() + "'");
  };
  const auto first = archive_of("0.2.0");
  const auto own = dir.path() / "apps" / "Tenvora";
  const auto shared = dir.path() / "bin";
  unpack(first, own);
  // The foreign program is there before the release is unpacked around it, and no release list
  // names it.
  write_text(shared / "other-program", "#!/bin/sh\necho other\n");
  unpack(first, shared);

  const auto next = archive_of("0.3.0");
  auto refused = fw::updater::install_archive(next, shared, "tenvora");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_kind(), tenvora::ErrorKind::Refused);
  EXPECT_EQ(refused.error(),
            "the application folder holds what its release does not: other-program");
  EXPECT_EQ(read_text(shared / "other-program"), "#!/bin/sh\necho other\n");
  EXPECT_EQ(read_text(shared / "VERSION"), "0.2.0\n");
  // The shared folder's siblings are counted here: a new version unpacked beside it, or an old one
  // set aside, would make a fourth entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 3);  // apps, bin, the archive

  // The very same bytes are accepted here, so the refusal above was due to the folder and not to
  // the archive.
  auto installed = fw::updater::install_archive(next, own, "tenvora");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_text(own / "VERSION"), "0.3.0\n");
}

}  // namespace
