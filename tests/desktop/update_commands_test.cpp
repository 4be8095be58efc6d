/*
 * Drives the check, download, install and clear commands against a development server and follows
 * the slot in PendingUpdate, which holds a downloaded release under its version. A test sets what
 * the server offers with release, sends commands with call, and then looks at the slot, the
 * server's count of archive requests and the application's folder. The install hook works in a
 * temporary folder and the restart hook only counts, so the test process lives on. A successful
 * install sends no reply; its restart is what ends the wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <framework/updater/release_list.hpp>

#include "../updater/support.hpp"
#include "desktop/commands.hpp"
#include "desktop/update.hpp"
#include "fake_app.hpp"
#include "process_watch.hpp"

namespace {

using namespace tenvora_desktop;
using test_support::Answer;
using test_support::EnvOverride;
using test_support::FakeApp;
using test_support::MainContextOwner;
using updater_test::DevUpdateServer;
using updater_test::read_text;
using updater_test::write_text;

// The four commands through the dispatcher against the development update server, reached by
// the test-build overrides. Installing goes into a folder of the test; restarting is recorded.
class UpdateCommandsTest : public ::testing::Test {
 protected:
  // One server runs for the whole suite, so its offer and its request count carry over between
  // tests. The constructor therefore sets the offer again, and tests compare the count with a
  // value taken just before.
  static void SetUpTestSuite() { server = new DevUpdateServer(); }
  static void TearDownTestSuite() { delete server; }

  UpdateCommandsTest() {
    server->state(R"({"version":"0.2.0","notes":"Bug fixes.","faults":[]})");
    write_text(app_folder / "tenvora", "old\n");
    // The list names the files that belong to the application. Only tenvora is in it, so another
    // file in the folder counts as foreign.
    write_text(app_folder / fw::updater::kReleaseListName, "tenvora\n");
    app.state().manage(pending);
    // Only installing and restarting are replaced. The other hooks keep their defaults, so checks
    // and downloads really go to the server.
    auto hooks = default_update_hooks();
    hooks.install = [this](std::span<const std::uint8_t> bytes) {
      // Counted before the attempt, so installs tells whether the hook was reached, not whether
      // the install succeeded.
      ++installs;
      return install_over(bytes, app_folder / "tenvora");
    };
    hooks.restart = [this](fw::App&) {
      // The count goes up before the wakeup, so that send, which may be sleeping in the main
      // context, sees it when it looks again. No reply would wake it after an install.
      restarts = restarts + 1;
      g_main_context_wakeup(nullptr);
    };
    table = update_commands(std::move(hooks));
  }

  std::shared_ptr<Answer> send(const std::string& name) {
    auto answer = std::make_shared<Answer>();
    fw::InvokeCall call{name, boost::json::parse("{}"), "main", fw::Reply(answer)};
    EXPECT_TRUE(dispatch(table, app, call)) << name;
    // The second condition ends the wait after a successful install. restarts is not set back, so
    // a later send in the same test would no longer wait for its reply; an install that restarts
    // has to be the last command of a test.
    main.pump_until([&] { return answer->value.has_value() || restarts > 0; });
    return answer;
  }
  // The answer's JSON text, or "error: " and the error text.
  std::string call(const std::string& name) {
    auto answer = send(name);
    // An empty value here means that send stopped waiting because of a restart.
    if (!answer->value) return "no answer";
    const auto& [ok, value] = *answer->value;
    return ok ? boost::json::serialize(value) : "error: " + std::string(value.as_string());
  }
  std::optional<std::string> held_version() {
    // Command tasks use the same slot from the runtime, so it is read under its mutex, and the
    // version is copied out before the lock ends.
    std::lock_guard lock(pending->mutex);
    if (!pending->held) return std::nullopt;
    return pending->held->first;
  }
  // faults is placed in the JSON array as it stands, so callers pass names with their quotes, as
  // in "no_notes".
  void release(const std::string& version, const std::string& faults = "") {
    server->state(R"({"version":")" + version + R"(","faults":[)" + faults + "]}");
  }

  static DevUpdateServer* server;
  // Both overrides ask the server for their values, so it must be running before the fixture is
  // built, which SetUpTestSuite ensures.
  EnvOverride origin{"TENVORA_TEST_UPDATE_ORIGIN", server->origin()};
  EnvOverride pubkey{"TENVORA_TEST_UPDATE_PUBKEY", server->pubkey()};
  updater_test::TempDir dir;
  std::filesystem::path app_folder = dir.path() / "apps" / "Tenvora";
  MainContextOwner main;
  FakeApp app;
  std::shared_ptr<PendingUpdate> pending = std::make_shared<PendingUpdate>();
  std::vector<CommandSpec> table;
  // The hooks may run on a runtime thread while the test's thread reads the counts, hence the
  // atomics.
  std::atomic<int> installs{0};
  std::atomic<int> restarts{0};
};
DevUpdateServer* UpdateCommandsTest::server = nullptr;

TEST_F(UpdateCommandsTest, ModesFollowTheTable) {
  const std::pair<const char*, Mode> want[] = {{"check_for_update", Mode::Task},
                                               {"download_update", Mode::Task},
                                               {"install_update", Mode::Task},
                                               {"clear_pending_update", Mode::AtOnce}};
  // A different size must stop the test, because the loop below uses the table's index for want.
  ASSERT_EQ(table.size(), std::size(want));
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, want[i].first);
    EXPECT_EQ(table[i].mode, want[i].second) << want[i].first;
  }
  std::set<std::string_view> all;
  for (const auto& spec : shell_commands()) all.insert(spec.name);
  for (const auto& [name, mode] : want) EXPECT_TRUE(all.contains(name)) << name;
}

TEST_F(UpdateCommandsTest, CheckAnswersUpdateInfoOrNull) {
  EXPECT_EQ(call("check_for_update"), R"({"version":"0.2.0","notes":"Bug fixes."})");
  // A release without notes gives an empty string, not null or a missing key.
  release("0.3.0", R"("no_notes")");
  EXPECT_EQ(call("check_for_update"), R"({"version":"0.3.0","notes":""})");
  // 0.1.15 is not newer than the running version, so the answer is null, which is no error.
  release("0.1.15");
  EXPECT_EQ(call("check_for_update"), "null");
  release("0.2.0", R"("manifest_status")");
  EXPECT_EQ(call("check_for_update"), "error: Update check failed with status: 500");
  // None of the checks above put anything in the slot; a check only reports.
  EXPECT_EQ(held_version(), std::nullopt);
}

TEST_F(UpdateCommandsTest, NoNewerReleaseLeavesThePendingUpdate) {
  EXPECT_EQ(call("download_update"), "null");
  // The server now offers nothing newer. Both commands fail before they touch the slot, so the
  // downloaded 0.2.0 stays and the install hook is not reached.
  release("0.1.15");
  EXPECT_EQ(call("download_update"), "error: no update available");
  EXPECT_EQ(call("install_update"), "error: no update available");
  EXPECT_EQ(held_version(), "0.2.0");
  EXPECT_EQ(installs, 0);
}

TEST_F(UpdateCommandsTest, DownloadsOncePerRelease) {
  const int before = server->archive_requests();
  EXPECT_EQ(call("download_update"), "null");
  // The slot already holds the offered 0.2.0, so no second archive is fetched. Once 0.3.0 is
  // offered the versions differ, and one more download replaces what is held.
  EXPECT_EQ(call("download_update"), "null");
  EXPECT_EQ(server->archive_requests(), before + 1);
  EXPECT_EQ(held_version(), "0.2.0");
  release("0.3.0");
  EXPECT_EQ(call("download_update"), "null");
  EXPECT_EQ(server->archive_requests(), before + 2);
  EXPECT_EQ(held_version(), "0.3.0");
}

TEST_F(UpdateCommandsTest, InstallUsesThePendingArchiveAndRestartsWithoutAnswer) {
  EXPECT_EQ(call("download_update"), "null");
  const int before = server->archive_requests();
  EXPECT_EQ(call("install_update"), "no answer");
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(server->archive_requests(), before);
  EXPECT_EQ(held_version(), std::nullopt);
  // The fixture writes no VERSION file, so finding one shows that the folder now comes from the
  // archive.
  EXPECT_EQ(read_text(app_folder / "VERSION"), "0.2.0\n");
}

TEST_F(UpdateCommandsTest, InstallDownloadsWhenNothingOrAnOlderReleaseIsPending) {
  EXPECT_EQ(call("download_update"), "null");
  // The slot holds 0.2.0, which no longer matches the offer, so the install fetches 0.3.0 itself
  // and leaves the held archive unused.
  release("0.3.0");
  const int before = server->archive_requests();
  EXPECT_EQ(call("install_update"), "no answer");
  EXPECT_EQ(server->archive_requests(), before + 1);
  EXPECT_EQ(read_text(app_folder / "VERSION"), "0.3.0\n");
  EXPECT_EQ(held_version(), std::nullopt);
}

TEST_F(UpdateCommandsTest, ClearForgetsThePendingRelease) {
  // Clearing an empty slot is no error and gives the same answer as clearing a full one.
  EXPECT_EQ(call("clear_pending_update"), "null");
  EXPECT_EQ(call("download_update"), "null");
  EXPECT_EQ(call("clear_pending_update"), "null");
  EXPECT_EQ(held_version(), std::nullopt);
  // With the slot emptied the install has to fetch the archive again, although the server still
  // offers the same release.
  const int before = server->archive_requests();
  EXPECT_EQ(call("install_update"), "no answer");
  EXPECT_EQ(server->archive_requests(), before + 1);
}

TEST_F(UpdateCommandsTest, BadSignatureKeepsOrEmptiesThePendingRelease) {
  EXPECT_EQ(call("download_update"), "null");
  // The same bad signature ends differently in the two commands: a failed download leaves the
  // older 0.2.0 in the slot, while a failed install empties it. In both the signature is refused
  // before the install hook is reached, so the folder stays as it was.
  release("0.3.0", R"("bad_signature")");
  EXPECT_EQ(call("download_update"), "error: the update signature does not match the archive");
  EXPECT_EQ(held_version(), "0.2.0");
  EXPECT_EQ(call("install_update"), "error: the update signature does not match the archive");
  EXPECT_EQ(held_version(), std::nullopt);
  EXPECT_EQ(installs, 0);
  EXPECT_EQ(read_text(app_folder / "tenvora"), "old\n");
}

TEST_F(UpdateCommandsTest, FailedInstallEmptiesTheSlotAndKeepsTheOldFolder) {
  release("0.2.0", R"("evil_symlink")");
  // The download succeeds because the bad entry is found only when the install unpacks the
  // archive.
  EXPECT_EQ(call("download_update"), "null");
  EXPECT_EQ(call("install_update"), "error: the update archive has an unsafe entry: escape");
  EXPECT_EQ(held_version(), std::nullopt);
  EXPECT_EQ(read_text(app_folder / "tenvora"), "old\n");
  EXPECT_EQ(restarts, 0);
  release("0.2.0");
  // The failed install emptied the slot, so trying the same version again takes a new download and
  // cannot reuse the refused archive.
  const int before = server->archive_requests();
  EXPECT_EQ(call("install_update"), "no answer");
  EXPECT_EQ(server->archive_requests(), before + 1);
  EXPECT_EQ(read_text(app_folder / "VERSION"), "0.2.0\n");
}

// Unpacked among other programs, the application is not updated: the page hears why, and every
// program there stays.
TEST_F(UpdateCommandsTest, AFolderSharedWithOtherProgramsIsRefusedWithItsText) {
  // This file is not in the release list, which makes the folder one shared with another program.
  write_text(app_folder / "other-program", "#!/bin/sh\necho other\n");
  EXPECT_EQ(call("download_update"), "null");
  EXPECT_EQ(call("install_update"),
            "error: Install Tenvora in a folder of its own to receive updates.");
  // The hook was reached once, so the refusal comes from install_over and not from the download.
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(held_version(), std::nullopt);
  EXPECT_EQ(read_text(app_folder / "other-program"), "#!/bin/sh\necho other\n");
  EXPECT_EQ(read_text(app_folder / "tenvora"), "old\n");
  // The application's folder is still the only entry in its parent: no copy of the previous
  // version and no half-unpacked folder was left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app_folder.parent_path()), {}), 1);
}

TEST_F(UpdateCommandsTest, AnOlderSignedReleaseServedAsNewerIsNeitherHeldNorInstalled) {
  // The server offers 0.2.0 while the signature was made for 0.1.14. The signed version has to
  // match the offered one, so download and install both fail with the same text, and the slot
  // stays empty.
  release("0.2.0", R"("rolled_back")");
  const std::string refused = "error: the update signature is for version 0.1.14, not 0.2.0";
  EXPECT_EQ(call("download_update"), refused);
  EXPECT_EQ(held_version(), std::nullopt);
  EXPECT_EQ(call("install_update"), refused);
  EXPECT_EQ(installs, 0);
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(read_text(app_folder / "tenvora"), "old\n");
}

// The install keeps the version it replaced beside the new one, for the new one's first start
// to remove.
TEST_F(UpdateCommandsTest, InstallKeepsThePreviousVersionBeside) {
  // Nothing was downloaded before, so this install fetches the archive itself.
  EXPECT_EQ(call("install_update"), "no answer");
  EXPECT_EQ(read_text(app_folder / "VERSION"), "0.2.0\n");
  std::vector<std::string> beside;
  for (const auto& e : std::filesystem::directory_iterator(app_folder.parent_path()))
    beside.push_back(e.path().filename());
  // Exactly two entries are expected, the new folder and the kept one. A different count must stop
  // the test, because both are indexed next.
  ASSERT_EQ(beside.size(), 2u);
  // A directory is listed in no fixed order, so the kept folder is whichever of the two is not
  // Tenvora.
  const auto kept = app_folder.parent_path() / (beside[0] == "Tenvora" ? beside[1] : beside[0]);
  EXPECT_TRUE(kept.filename().string().starts_with(".Tenvora.previous-")) << kept;
  // The fixture's old program is now in the kept folder, so the previous version was set aside
  // whole and not overwritten.
  EXPECT_EQ(read_text(kept / "tenvora"), "old\n");
}

}  // namespace
