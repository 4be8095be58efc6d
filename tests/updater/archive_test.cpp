#include <gtest/gtest.h>

#include <framework/updater/archive.hpp>
#include <framework/updater/install.hpp>

#include "support.hpp"

namespace {

using namespace updater_test;
using fw::updater::contained_path;
using fw::updater::install_archive;
using fw::updater::link_stays_inside;

TEST(ArchivePaths, KeepsEntriesInside) {
  const std::pair<const char*, const char*> inside[] = {
      {"tenvora", "tenvora"}, {"./bin/x", "bin/x"}, {"bin/", "bin"}, {"a/./b", "a/b"}};
  for (auto [name, want] : inside) {
    auto path = contained_path(name);
    ASSERT_TRUE(path.ok()) << name;
    EXPECT_EQ(path->string(), want);
  }
  for (const char* name : {"", ".", "./", "/etc/passwd", "../x", "a/../../x", "a/..", "//x"})
    EXPECT_EQ(contained_path(name).error(),
              std::string("the update archive has an unsafe entry: ") + name)
        << name;
}

TEST(ArchivePaths, LinksMayNotPointOut) {
  struct Case {
    const char *entry, *target;
    bool inside;
  };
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
  void SetUp() override {
    write_text(app / "tenvora", "old\n");
    write_text(app / "old-only", "x\n");
  }
  std::vector<std::uint8_t> archive_of(const fs::path& folder) {
    const auto file = dir.path() / "release.tar.gz";
    shell("tar czf '" + file.string() + "' -C '" + folder.string() + "' . ");
    return read_bytes(file);
  }
  fs::path release_folder(bool with_program, const char* name = "release") {
    const auto folder = dir.path() / name;
    if (with_program) {
      write_text(folder / "tenvora", "new\n");
      fs::permissions(folder / "tenvora", fs::perms::owner_all);
    }
    write_text(folder / "lib" / "data", "data\n");
    fs::create_symlink("../tenvora", folder / "lib" / "program");
    return folder;
  }
  // Nothing but the application folder is left beside it.
  std::vector<std::string> beside() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(apps)) names.push_back(e.path().filename());
    return names;
  }

  TempDir dir;
  fs::path apps = dir.path() / "apps";
  fs::path app = apps / "Tenvora";
};

TEST_F(InstallTest, SwapsTheFolder) {
  auto done = install_archive(archive_of(release_folder(true)), app, "tenvora");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_text(app / "tenvora"), "new\n");
  EXPECT_EQ(read_text(app / "lib" / "program"), "new\n");
  EXPECT_FALSE(fs::exists(app / "old-only"));
  EXPECT_EQ(beside(), std::vector<std::string>{"Tenvora"});
}

// Installed applications often live below a linked folder (e.g. /opt on another disk).
TEST_F(InstallTest, InstallsBelowALinkedFolder) {
  const auto linked = dir.path() / "linked-apps";
  fs::create_directory_symlink(apps, linked);
  auto done = install_archive(archive_of(release_folder(true)), linked / "Tenvora", "tenvora");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_text(app / "tenvora"), "new\n");
}

TEST_F(InstallTest, FailureLeavesTheOldFolderIntact) {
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
  for (const auto& [bytes, error] : cases) {
    auto done = install_archive(bytes, app, "tenvora");
    ASSERT_FALSE(done.ok());
    EXPECT_TRUE(done.error().starts_with(error)) << done.error();
    EXPECT_EQ(read_text(app / "tenvora"), "old\n");
    EXPECT_EQ(read_text(app / "old-only"), "x\n");
    EXPECT_EQ(beside(), std::vector<std::string>{"Tenvora"});
  }
}

TEST_F(InstallTest, ATruncatedArchiveIsDamaged) {
  auto bytes = archive_of(release_folder(true));
  bytes.resize(bytes.size() / 2);
  auto done = install_archive(bytes, app, "tenvora");
  ASSERT_FALSE(done.ok());
  EXPECT_TRUE(done.error().starts_with("the update archive is damaged")) << done.error();
  EXPECT_EQ(read_text(app / "tenvora"), "old\n");
}

}  // namespace
