/*
 * Checks that an update archive replaces an installed application folder as a whole or leaves it
 * as it was. Two tests feed entry names and link targets straight to the path rules. The rest
 * build a small installation in a temporary directory, pack release folders with tar, pass the
 * bytes to install_archive and compare the disk with what was there before. A successful install
 * keeps the old version under a hidden name beside the new one, and sweep_leftovers removes it in
 * a later step, so the tests look at the kept copy before they sweep.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <framework/updater/archive.hpp>
#include <framework/updater/install.hpp>
#include <framework/updater/leftovers.hpp>
#include <framework/updater/own_folder.hpp>
#include <framework/updater/release_list.hpp>
#include <functional>
#include <map>

#include "support.hpp"

namespace {

using namespace updater_test;
using fw::updater::check_own_folder;
using fw::updater::contained_path;
using fw::updater::install_archive;
using fw::updater::is_leftover_name;
using fw::updater::kReleaseListName;
using fw::updater::link_stays_inside;
using fw::updater::sweep_leftovers;

TEST(ArchivePaths, KeepsEntriesInside) {
  // The accepted path comes back cleaned: "." parts and a trailing slash are dropped, so "a/./b"
  // and "a/b" name the same entry.
  const std::pair<const char*, const char*> inside[] = {
      {"tenvora", "tenvora"}, {"./bin/x", "bin/x"}, {"bin/", "bin"}, {"a/./b", "a/b"}};
  for (auto [name, want] : inside) {
    auto path = contained_path(name);
    ASSERT_TRUE(path.ok()) << name;
    EXPECT_EQ(path->string(), want);
  }
  // A name that ends at the root itself is refused just like one that climbs out: "a/.." goes down
  // one and up one and so names no entry. The message repeats the name as given, so for "" it ends
  // right after the colon and space.
  for (const char* name : {"", ".", "./", "/etc/passwd", "../x", "a/../../x", "a/..", "//x"})
    EXPECT_EQ(contained_path(name).error(),
              std::string("the update archive has an unsafe entry: ") + name)
        << name;
}

TEST(ArchivePaths, LinksMayNotPointOut) {
  // The target is read from the folder that holds the entry, not from the archive's root.
  struct Case {
    const char *entry, *target;
    bool inside;
  };
  // Depth decides: "a/b/c" lies two folders down, so "../../x" climbs exactly to the root and
  // stays inside, while from "a/link" the same target climbs one too far. A ".." after a plain
  // name is refused even where counting would allow it, because that name may itself be a link.
  const Case cases[] = {
      {"bin/version", "../VERSION", true},
      {"link", "VERSION", true},
      {"a/b/c", "../../x", true},
      {"link", "../x", false},
      {"a/link", "../../x", false},
      {"link", "/etc", false},
      {"a/link", "b/../../../x", false},
      {"link", "", false},
      {"a/link", "./../x", true},
      {"a/b/link", "../../c/./d", true},
      // Links through other links: "b" -> "." turns the count of names into nonsense.
      {"link", "b/b/b/..", false},
      {"a/link", "../b/..", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(link_stays_inside(c.entry, c.target), c.inside) << c.entry << " -> " << c.target;
}

// An installed application folder and archives made with tar from real folders.
class InstallTest : public ::testing::Test {
 protected:
  // Also called by hand in a test that deletes apps between its cases, so it has to build the
  // whole installation from nothing. The list leaves out its own name, and the folder still counts
  // as the application's own.
  void SetUp() override {
    write_text(app / "tenvora", "old\n");
    write_text(app / "old-only", "x\n");
    write_text(app / kReleaseListName, "tenvora\nold-only\n");
  }
  // Packing "." gives entries that start with "./", which is why an expected error names "./a".
  // Each call overwrites the same file, but the bytes are already read, so earlier results stay
  // valid. The file lies outside apps, where beside() does not see it.
  std::vector<std::uint8_t> archive_of(const fs::path& folder) {
    const auto file = dir.path() / "release.tar.gz";
    shell("tar czf '" + file.string() + "' -C '" + folder.string() + "' . ");
    return read_bytes(file);
  }
  // A second folder in the same test needs another name, since create_symlink throws when
  // lib/program already exists.
  fs::path release_folder(bool with_program, const char* name = "release") {
    const auto folder = dir.path() / name;
    if (with_program) {
      write_text(folder / "tenvora", "new\n");
      fs::permissions(folder / "tenvora", fs::perms::owner_all);
    }
    write_text(folder / "lib" / "data", "data\n");
    // Resolved from lib, this leads to the program at the top of the release. Without the program
    // the link dangles.
    fs::create_symlink("../tenvora", folder / "lib" / "program");
    return folder;
  }
  // What lies beside the application folder, sorted.
  std::vector<std::string> beside() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(apps)) names.push_back(e.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The one previous version kept beside the application folder.
  fs::path previous() {
    // Returns an empty path when there is none, which the callers test for.
    for (const auto& e : fs::directory_iterator(apps))
      if (e.path().filename().string().starts_with(".Tenvora.previous-")) return e.path();
    return {};
  }

  // Members are initialised in the order they are declared: apps needs dir, and app needs apps.
  TempDir dir;
  fs::path apps = dir.path() / "apps";
  fs::path app = apps / "Tenvora";
};

TEST_F(InstallTest, SwapsTheFolderAndKeepsThePreviousUntilSwept) {
  auto done = install_archive(archive_of(release_folder(true)), app, "tenvora");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_text(app / "tenvora"), "new\n");
  // Reads through the relative link, so it has to lead to the new program at the folder's final
  // place too.
  EXPECT_EQ(read_text(app / "lib" / "program"), "new\n");
  // The folder is replaced, not merged: a file that only the old release had is gone.
  EXPECT_FALSE(fs::exists(app / "old-only"));
  // The previous version waits whole beside the new one, until the new one has started.
  const auto kept = previous();
  ASSERT_FALSE(kept.empty());
  EXPECT_TRUE(is_leftover_name(kept.filename().string(), "Tenvora")) << kept;
  // The kept folder comes first because "." sorts before "T".
  EXPECT_EQ(beside(), (std::vector<std::string>{kept.filename().string(), "Tenvora"}));
  EXPECT_EQ(read_text(kept / "tenvora"), "old\n");
  EXPECT_EQ(read_text(kept / "old-only"), "x\n");
  // The installed folder names what it holds, so the next update finds it its own.
  EXPECT_EQ(read_text(app / kReleaseListName), "lib\nlib/data\nlib/program\ntenvora\n");
  EXPECT_TRUE(check_own_folder(app).ok());

  auto swept = sweep_leftovers(app);
  ASSERT_TRUE(swept.ok()) << swept.error();
  EXPECT_EQ(*swept, 1u);
  EXPECT_EQ(beside(), std::vector<std::string>{"Tenvora"});
  EXPECT_EQ(read_text(app / "tenvora"), "new\n");
}

// Installed applications often live below a linked folder (e.g. /opt on another disk).
TEST_F(InstallTest, InstallsBelowALinkedFolder) {
  const auto linked = dir.path() / "linked-apps";
  fs::create_directory_symlink(apps, linked);
  auto done = install_archive(archive_of(release_folder(true)), linked / "Tenvora", "tenvora");
  ASSERT_TRUE(done.ok()) << done.error();
  // Read by the real path, which shows that the install went through the link to the folder behind
  // it.
  EXPECT_EQ(read_text(app / "tenvora"), "new\n");
}

TEST_F(InstallTest, FailureLeavesTheOldFolderIntact) {
  // With "b" pointing to ".", each step of "b/b/b/.." stays in the same folder and the final ".."
  // leaves it, although counting names gives a depth of two.
  const auto chained = [&] {
    const auto folder = release_folder(true, "chained");
    fs::create_symlink(".", folder / "b");
    fs::create_symlink("b/b/b/..", folder / "a");
    return archive_of(folder);
  };
  const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
      {archive_of(release_folder(false)), "the update archive does not contain the application"},
      {{'n', 'o', 't', ' ', 'g', 'z'}, "the update archive is damaged"},
      {chained(), "the update archive has an unsafe entry: ./a"},
  };
  // The cases share one installation, so each failure must leave it whole for the next.
  for (const auto& [bytes, error] : cases) {
    auto done = install_archive(bytes, app, "tenvora");
    ASSERT_FALSE(done.ok());
    EXPECT_TRUE(done.error().starts_with(error)) << done.error();
    EXPECT_EQ(read_text(app / "tenvora"), "old\n");
    EXPECT_EQ(read_text(app / "old-only"), "x\n");
    // Neither an unpacked folder nor a previous version may stay behind after a failure.
    EXPECT_EQ(beside(), std::vector<std::string>{"Tenvora"});
  }
}

TEST_F(InstallTest, ATruncatedArchiveIsDamaged) {
  auto bytes = archive_of(release_folder(true));
  // The start is still valid gzip and the data breaks off midway, unlike the case above whose
  // bytes are not gzip at all.
  bytes.resize(bytes.size() / 2);
  auto done = install_archive(bytes, app, "tenvora");
  ASSERT_FALSE(done.ok());
  EXPECT_TRUE(done.error().starts_with("the update archive is damaged")) << done.error();
  EXPECT_EQ(read_text(app / "tenvora"), "old\n");
}

// Only a folder holding nothing but its release is replaced: anything else beside the program
// would be deleted with the old version.
TEST_F(InstallTest, AFolderThatIsNotTheApplicationsOwnIsRefusedUntouched) {
  // Packed once and held in memory, so deleting apps between cases does not touch it.
  const auto release = archive_of(release_folder(true));
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error;  // empty: installed
  };
  // A listed file may be missing, but nothing unlisted may be present. The damaged list fails
  // because one of its names climbs out of the folder.
  const Case cases[] = {
      {"its own", [] {}, ""},
      {"a listed file taken away", [&] { fs::remove(app / "old-only"); }, ""},
      {"no list", [&] { fs::remove(app / kReleaseListName); },
       "the application folder has no list of the release's files"},
      {"another program beside", [&] { write_text(app / "other-program", "mine\n"); },
       "the application folder holds what its release does not: other-program"},
      {"a stranger in a listed folder",
       [&] {
         // The list names lib/data but not lib itself, and the error names only lib/theirs: a
         // folder on the way to a listed file is accepted.
         write_text(app / kReleaseListName, "tenvora\nold-only\nlib/data\n");
         write_text(app / "lib" / "data", "d\n");
         write_text(app / "lib" / "theirs", "t\n");
       },
       "the application folder holds what its release does not: lib/theirs"},
      {"a list that is a link",
       [&] {
         // The borrowed list has the same text as the good one, so being a link is the only reason
         // for the refusal.
         write_text(apps / "borrowed", "tenvora\nold-only\n");
         fs::remove(app / kReleaseListName);
         fs::create_symlink("../borrowed", app / kReleaseListName);
       },
       "the application folder has no list of the release's files"},
      {"a damaged list", [&] { write_text(app / kReleaseListName, "tenvora\n../old-only\n"); },
       "the list of the release's files is damaged"},
  };
  for (const auto& c : cases) {
    fs::remove_all(apps);
    SetUp();
    c.arrange();
    // Covers all of apps, not just the application folder, so a changed, added or missing file
    // beside it shows up too. Folders without files are not recorded.
    std::map<fs::path, std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(apps))
      if (e.is_regular_file()) before[e.path()] = read_text(e.path());
    auto done = install_archive(release, app, "tenvora");
    EXPECT_EQ(done.ok(), c.error.empty()) << c.what;
    if (done.ok()) {
      EXPECT_EQ(read_text(app / "tenvora"), "new\n") << c.what;
      continue;
    }
    EXPECT_EQ(done.error(), c.error) << c.what;
    EXPECT_EQ(done.error_kind(), tenvora::ErrorKind::Refused) << c.what;
    std::map<fs::path, std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(apps))
      if (e.is_regular_file()) after[e.path()] = read_text(e.path());
    EXPECT_EQ(after, before) << c.what;
    // Not even an unpacked folder was made beside it.
    EXPECT_TRUE(previous().empty()) << c.what;
    EXPECT_EQ(sweep_leftovers(app).value(), 0u) << c.what;
  }
}

// The issue's own case: the release unpacked into a folder of programs.
TEST_F(InstallTest, AReleaseUnpackedAmongOtherProgramsIsNotUpdated) {
  const auto bin = dir.path() / "bin";
  write_text(bin / "other-program", "#!/bin/sh\necho other\n");
  write_text(bin / "tenvora", "old\n");
  write_text(bin / kReleaseListName, "tenvora\n");
  // The name has the form of a leftover of "bin", so only the refusal of the folder itself keeps
  // it from being swept.
  write_text(dir.path() / ".bin.previous-0123456789abcdef" / "x", "someone's\n");
  auto done = install_archive(archive_of(release_folder(true)), bin, "tenvora");
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error_kind(), tenvora::ErrorKind::Refused);
  EXPECT_EQ(read_text(bin / "other-program"), "#!/bin/sh\necho other\n");
  EXPECT_EQ(read_text(bin / "tenvora"), "old\n");
  // Nor does a start there sweep anything beside it.
  EXPECT_EQ(sweep_leftovers(bin).value(), 0u);
  EXPECT_EQ(read_text(dir.path() / ".bin.previous-0123456789abcdef" / "x"), "someone's\n");
}

// A crash between unpacking and the swap leaves the unpacked folder, whole or in part; one
// right after the swap leaves the previous version under either name. The next start sweeps
// them all, and nothing else.
TEST_F(InstallTest, AStartSweepsWhatACrashLeft) {
  const auto unpacked = apps / ".Tenvora.update-00112233445566ff";
  // Cut short on purpose, as if the crash came in the middle of writing "new".
  write_text(unpacked / "tenvora", "ne");
  write_text(unpacked / "lib" / "data", "da");
  write_text(dir.path() / "bait" / "file", "outside\n");
  // Sweeping must remove this link itself and not follow it, or the file in bait would be lost.
  fs::create_directory_symlink(dir.path() / "bait", unpacked / "lib" / "link-out");
  const auto swapped = apps / ".Tenvora.update-aabbccddeeff0011";
  write_text(swapped / "tenvora", "older\n");
  const auto kept = apps / ".Tenvora.previous-0011223344556677";
  write_text(kept / "tenvora", "older\n");
  // Each name misses the leftover pattern in some way: another application's name, an ending that
  // is not hex digits, no pattern at all, or no leading dot.
  const std::vector<std::string> neighbours{".Other.update-0011223344556677",
                                            ".Tenvora.update-notes", "Other",
                                            "Tenvora.previous-0011223344556677"};
  for (const auto& name : neighbours) write_text(apps / name / "file", "theirs\n");

  auto swept = sweep_leftovers(app);
  ASSERT_TRUE(swept.ok()) << swept.error();
  // The three are unpacked, swapped and kept.
  EXPECT_EQ(*swept, 3u);
  auto want = neighbours;
  want.push_back("Tenvora");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(beside(), want);
  for (const auto& name : neighbours) EXPECT_EQ(read_text(apps / name / "file"), "theirs\n");
  EXPECT_EQ(read_text(dir.path() / "bait" / "file"), "outside\n");
  EXPECT_EQ(read_text(app / "tenvora"), "old\n");

  // And the update that follows goes through.
  auto done = install_archive(archive_of(release_folder(true)), app, "tenvora");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_text(app / "tenvora"), "new\n");
}

}  // namespace
