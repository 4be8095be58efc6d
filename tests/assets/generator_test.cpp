/*
 * Runs the asset generator as a separate process on small build folders and looks at the files it
 * leaves. Each test works in its own ScratchFolder, fills it with write_text() where input is
 * needed and judges the run by exit status, file times and contents.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <tenvora/build_paths.hpp>
#include "fixture_files.hpp"

namespace {

namespace fs = std::filesystem;

// The process id keeps parallel test processes apart and the counter keeps folders within one
// process apart. The folder and its contents go with the object.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(fs::temp_directory_path() / ("tenvora-asset-gen-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(counter_++))) {
    fs::create_directories(path_);
  }
  ~ScratchFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// The quotes let paths contain spaces, but a path must not contain a single quote itself. The
// result is the status from std::system, so the tests only compare it with 0.
int run_generator(const fs::path& build, const fs::path& output) {
  const std::string command = std::string("'") + build_paths::asset_gen() + "' '" + build.string() +
                              "' '" + output.string() + "' 2>/dev/null";
  return std::system(command.c_str());
}

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // generator starts.
  std::ofstream(path, std::ios::binary) << text;
}

const char* const kOutputs[] = {"asset_table.cpp", "asset_table.hpp", "assets.bin"};

TEST(AssetGenerator, RerunLeavesUnchangedOutputsUntouched) {
  ScratchFolder scratch;
  const fs::path build = scratch.path() / "dist";
  const fs::path output = scratch.path() / "out";
  write_text(build / "index.html", "<!doctype html>");
  write_text(build / "assets/app.js", "console.log(1);");
  ASSERT_EQ(run_generator(build, output), 0);

  // Backdated, so that any rewrite shows even within the file system's time granularity.
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::map<std::string, std::vector<std::uint8_t>> first;
  for (const auto* name : kOutputs) {
    fs::last_write_time(output / name, past);
    first[name] = assets_test::read_bytes(output / name);
  }

  ASSERT_EQ(run_generator(build, output), 0);
  for (const auto* name : kOutputs) {
    EXPECT_EQ(fs::last_write_time(output / name), past) << name;
    EXPECT_EQ(assets_test::read_bytes(output / name), first[name]) << name;
  }

  // The new text has the same length as the old, so a change in size cannot give it away.
  write_text(build / "assets/app.js", "console.log(2);");
  ASSERT_EQ(run_generator(build, output), 0);
  EXPECT_NE(fs::last_write_time(output / "assets.bin"), past);
  EXPECT_NE(assets_test::read_bytes(output / "assets.bin"), first["assets.bin"]);
  // Only contents changed, not the set of files, so the header must keep its old time.
  EXPECT_EQ(fs::last_write_time(output / "asset_table.hpp"), past);
  EXPECT_FALSE(fs::exists(output / "assets.bin.tmp"));
}

// A failed run must also leave no table source behind that a build could pick up.
TEST(AssetGenerator, MissingBuildFolderFails) {
  ScratchFolder scratch;
  EXPECT_NE(run_generator(scratch.path() / "no-such-dist", scratch.path() / "out"), 0);
  EXPECT_FALSE(fs::exists(scratch.path() / "out" / "asset_table.cpp"));
}

}  // namespace
