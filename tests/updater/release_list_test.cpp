/*
 * Checks the list of a release's files and the names of the folders an update leaves behind.
 * ReleaseList::read turns text into a list, names answers for one path, and release_list_text
 * writes the text that read takes. The leftover tests check that is_leftover_name accepts what
 * leftover_name builds and refuses near misses. Everything works on strings and paths; no folder
 * is created.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <framework/updater/leftovers.hpp>
#include <framework/updater/release_list.hpp>

namespace {

namespace fs = std::filesystem;
using fw::updater::is_leftover_name;
using fw::updater::Leftover;
using fw::updater::leftover_name;
using fw::updater::release_list_text;
using fw::updater::ReleaseList;

// A folder is the application's own when the list names every entry it holds.
TEST(ReleaseList, NamesOnlyTheReleasesEntries) {
  struct Case {
    const char* list;
    std::vector<fs::path> entries;
    bool own;
  };
  // A path is named when a line gives it or lies below it: "bin/version" also names bin, but not
  // bin/other. The reverse does not hold, so the line "bin" says nothing about what is inside bin.
  const Case cases[] = {
      {"tenvora\ntenvora-keep-awake\n", {"tenvora", "tenvora-keep-awake"}, true},
      {"tenvora\ntenvora-keep-awake\n", {"tenvora", "tenvora-keep-awake", "other-program"}, false},
      // A file taken away by hand leaves the folder the application's.
      {"tenvora\nVERSION\n", {"tenvora"}, true},
      // Folders above a listed entry are the release's; what else they hold is not.
      {"bin/version\n", {"bin", "bin/version"}, true},
      {"bin/version\n", {"bin", "bin/version", "bin/other"}, false},
      {"bin/\nbin/version\n", {"bin", "bin/version"}, true},
      {"bin\n", {"bin", "bin/other"}, false},
      {"lib/speech.so\n", {"lib", "lib/speech.so", "lib/x", "lib/x/y"}, false},
      // tar's way of naming the same paths.
      {"./\n./tenvora\n./bin/\n./bin/version\n", {"tenvora", "bin", "bin/version"}, true},
      {"tenvora", {"tenvora"}, true},
      {"\n\ntenvora\n\n", {"tenvora"}, true},
      {"", {"tenvora"}, false},
      {"", {}, true},
      // Names are exact.
      {"tenvora\n", {"Tenvora"}, false},
      {"tenvora \n", {"tenvora"}, false},
  };
  for (const auto& c : cases) {
    auto list = ReleaseList::read(c.list);
    ASSERT_TRUE(list.ok()) << c.list;
    // all_of is true for an empty range, so a folder without entries counts as own even with an
    // empty list.
    const bool own = std::all_of(c.entries.begin(), c.entries.end(),
                                 [&](const fs::path& e) { return list->names(e); });
    EXPECT_EQ(own, c.own) << c.list;
  }
}

TEST(ReleaseList, ALineLeavingTheFolderDamagesTheList) {
  // One bad line refuses the whole text, good lines included. In "bin/../../x" the first ".."
  // returns to the folder and the second leaves it.
  for (const char* text : {"/usr/bin/tenvora\n", "../tenvora\n", "tenvora\nbin/../../x\n", "..\n"})
    EXPECT_EQ(ReleaseList::read(text).error(), "the list of the release's files is damaged")
        << text;
}

TEST(ReleaseList, WritesWhatItReads) {
  // The names go in unsorted and come out in sorted order, one per line. A space inside a name
  // survives the round trip.
  auto text = release_list_text({"tenvora", "bin/version", "bin", "a b"});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "a b\nbin\nbin/version\ntenvora\n");
  auto list = ReleaseList::read(*text);
  ASSERT_TRUE(list.ok());
  for (const char* name : {"a b", "bin", "bin/version", "tenvora"}) EXPECT_TRUE(list->names(name));
  // A newline in a name would read back as two entries, "two" and "lines", so writing refuses it.
  EXPECT_EQ(release_list_text({"tenvora", "two\nlines"}).error(),
            "the update archive has an unsafe entry: two\nlines");
}

TEST(Leftovers, OnlyTheUpdatersNamesForThisFolder) {
  // The accepted form is a dot, the folder name, ".update-" or ".previous-", and exactly 16
  // lower-case hex digits. The refused names include 15 and 17 digits, upper case, a "g", and a
  // folder whose name merely begins the same.
  const std::pair<std::string, bool> cases[] = {
      {leftover_name(Leftover::Unpacked, "Tenvora", "0123456789abcdef"), true},
      {leftover_name(Leftover::Previous, "Tenvora", "0123456789abcdef"), true},
      {".Tenvora.update-0123456789abcdef", true},
      {".Tenvora.previous-fedcba9876543210", true},
      {"Tenvora", false},
      {".Tenvora", false},
      {".Tenvora.update-", false},
      {".Tenvora.update-0123456789abcde", false},
      {".Tenvora.update-0123456789abcdef0", false},
      {".Tenvora.update-0123456789ABCDEF", false},
      {".Tenvora.update-0123456789abcdeg", false},
      {".Tenvora.backup-0123456789abcdef", false},
      {"Tenvora.update-0123456789abcdef", false},
      {".Other.update-0123456789abcdef", false},
      {".Tenvora2.update-0123456789abcdef", false},
      {".Tenvora.update-0123456789abcdef.Tenvora.previous-0123456789abcdef", false},
  };
  for (const auto& [name, ours] : cases) EXPECT_EQ(is_leftover_name(name, "Tenvora"), ours) << name;
  // An empty folder name matches nothing, even where the rest of the form fits.
  EXPECT_FALSE(is_leftover_name("..update-0123456789abcdef", ""));
}

}  // namespace
