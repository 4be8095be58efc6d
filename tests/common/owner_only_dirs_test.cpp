/*
 * Checks, on real folders in a temporary directory, which modes create_owner_only_directories
 * gives and which errors it returns. The result is an error code, so a false value means success.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "../support/temp_dir.hpp"
#include "../support/umask.hpp"
#include "tenvora/owner_only_dirs.hpp"

namespace {

using tenvora::create_owner_only_directories;
using test_support::permissions_of;

TEST(OwnerOnlyDirectories, EveryFolderMadeIsTheOwnersAloneAndThoseThereKeepTheirMode) {
  test_support::TempDir dir;
  // With no mask, the modes read back are those the function set itself; a mask of 077 would turn
  // even a 0777 request into 0700.
  test_support::ScopedUmask no_mask(0);
  std::filesystem::create_directory(dir.path / "shared");
  std::filesystem::permissions(dir.path / "shared", std::filesystem::perms(0755));

  ASSERT_FALSE(create_owner_only_directories(dir.path / "shared" / "state" / "logs"));
  EXPECT_EQ(permissions_of((dir.path / "shared").c_str()), 0755u);
  EXPECT_EQ(permissions_of((dir.path / "shared" / "state").c_str()), 0700u);
  EXPECT_EQ(permissions_of((dir.path / "shared" / "state" / "logs").c_str()), 0700u);
  // Again, and with a trailing separator: nothing to do.
  EXPECT_FALSE(create_owner_only_directories(dir.path / "shared" / "state" / "logs"));
  EXPECT_FALSE(create_owner_only_directories(dir.path / "shared" / "state" / "logs" / ""));
}

TEST(OwnerOnlyDirectories, AFileInTheWayOrNoPathIsAnError) {
  test_support::TempDir dir;
  std::ofstream(dir.path / "file") << "x";
  struct Case {
    std::filesystem::path path;
    std::errc error;
  };
  // A plain file blocks the way both as the last part of the path and as a parent of it, with the
  // same error.
  const Case cases[] = {
      {dir.path / "file", std::errc::not_a_directory},
      {dir.path / "file" / "logs", std::errc::not_a_directory},
      {"", std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases)
    EXPECT_EQ(create_owner_only_directories(c.path), std::make_error_code(c.error)) << c.path;
}

}  // namespace
