/*
 * Checks how a tray icon is stored as a file on a real file system, each test in its own temporary
 * folder. store_tray_icon returns the path or an error, and the tests look at what it left behind:
 * the content, the folder's entries and the inode number. An unchanged inode shows that the file
 * was left alone, a changed one that a new file took the name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "framework/tray_icon_file.hpp"

namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  // The iterators make this the range constructor. Each char is converted to an unsigned byte, so
  // '\x89' arrives as 0x89 even where char is signed.
  return {text.begin(), text.end()};
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Stream buffer iterators take every byte, white space included. A file that cannot be opened
  // reads as an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory is listed in no set order, so the names are sorted to compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

ino_t inode(const fs::path& file) {
  struct stat st {};
  // 0 stands for a file that cannot be examined.
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(TrayIconFile, StartsReuseOneFileOfAFixedName) {
  TempDir temp("tray-icon-test");
  const fs::path folder = temp.path / "runtime" / "org.example.app";
  const auto icon = bytes_of("\x89PNG first");

  auto first = fw::store_tray_icon(folder, "app-tray", icon);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, folder / "app-tray.png");
  EXPECT_EQ(read(*first), "\x89PNG first");
  // The folder did not exist before, so these are the permissions it was made with: all for the
  // owner, none for anyone else.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  const ino_t written = inode(*first);

  // Ten more starts with the same icon: the file is left as it is.
  for (int start = 0; start < 10; ++start) {
    auto again = fw::store_tray_icon(folder, "app-tray", icon);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *first);
  }
  EXPECT_EQ(inode(*first), written);
  EXPECT_EQ(entries(folder), std::vector<std::string>{"app-tray.png"});
}

TEST(TrayIconFile, AnotherIconReplacesTheFileWhole) {
  TempDir temp("tray-icon-test");
  ASSERT_TRUE(fw::store_tray_icon(temp.path, "app-tray", bytes_of("old icon")));
  const fs::path file = temp.path / "app-tray.png";
  // A reader holding the old file keeps reading the old bytes: the new icon is a new file moved
  // over the name, not a rewrite in place.
  std::ifstream reader(file, std::ios::binary);
  const ino_t old_inode = inode(file);

  auto stored = fw::store_tray_icon(temp.path, "app-tray", bytes_of("a new, longer icon"));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(read(file), "a new, longer icon");
  // The open reader keeps the old inode in use, so its number cannot be given to the new file and
  // the comparison holds.
  EXPECT_NE(inode(file), old_inode);
  // Opening the stream read nothing yet: these bytes are fetched only now, after the replacement.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old icon");
  EXPECT_EQ(entries(temp.path), std::vector<std::string>{"app-tray.png"});
}

TEST(TrayIconFile, WhatAKilledWriterLeftIsRemovedButALiveWritersFileStays) {
  TempDir temp("tray-icon-test");
  // A writer that has ended: its pid is reaped, so no process has it now.
  const pid_t child = ::fork();
  // _exit leaves without running the exit handlers or flushing the buffers inherited from the test
  // process.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // Until it is waited for, an ended child stays as a zombie and its pid still counts as existing.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = ".app-tray.png." + std::to_string(child);
  const std::string live = ".app-tray.png." + std::to_string(::getppid());
  for (const auto& name : {dead, live, std::string(".other.png.1")})
    std::ofstream(temp.path / name) << "part";

  ASSERT_TRUE(fw::store_tray_icon(temp.path, "app-tray", bytes_of("icon")));
  // '.' sorts before letters, so the hidden names come first. The partial file of another icon
  // name stays too.
  EXPECT_EQ(entries(temp.path), (std::vector<std::string>{live, ".other.png.1", "app-tray.png"}));
}

TEST(TrayIconFile, AFolderThatCannotBeMadeIsAnError) {
  TempDir temp("tray-icon-test");
  // A path through a regular file cannot be created by any user, root included, which denied
  // permissions would not ensure.
  std::ofstream(temp.path / "file") << "not a folder";
  auto stored = fw::store_tray_icon(temp.path / "file" / "icons", "app-tray", bytes_of("icon"));
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().find("could not create"), std::string::npos) << stored.error();
}

}  // namespace
