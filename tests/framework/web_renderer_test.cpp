/*
 * Checks the choice of WebKit's CPU renderer against temporary folders that take the place of the
 * device folder. has_gpu_render_node looks for a render node there, and
 * prefer_cpu_rendering_without_gpu sets an environment variable when there is none and the
 * variable is unset.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "../support/temp_dir.hpp"
#include "framework/web_renderer.hpp"

namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// Restores the renderer variable as the test found it.
struct SavedVariable {
  static constexpr const char* kName = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  std::optional<std::string> value;
  SavedVariable() {
    // The value is copied, since the pointer from getenv may not survive a later change of the
    // variable. The test then starts with it unset.
    if (const char* v = std::getenv(kName)) value = v;
    ::unsetenv(kName);
  }
  ~SavedVariable() {
    if (value)
      ::setenv(kName, value->c_str(), 1);
    else
      ::unsetenv(kName);
  }
  // Nothing means unset, which differs from a variable set to an empty text.
  static std::optional<std::string> now() {
    const char* v = std::getenv(kName);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
};

TEST(WebRenderer, OnlyARenderNodeCountsAsAGpu) {
  TempDir dri("web-renderer-test");
  EXPECT_FALSE(fw::has_gpu_render_node(dri.path / "missing"));
  EXPECT_FALSE(fw::has_gpu_render_node(dri.path));
  // A display-only card node is not enough to render with.
  std::ofstream(dri.path / "card0").put('\n');
  EXPECT_FALSE(fw::has_gpu_render_node(dri.path));
  std::ofstream(dri.path / "renderD128").put('\n');
  EXPECT_TRUE(fw::has_gpu_render_node(dri.path));
}

TEST(WebRenderer, TheCpuRendererIsChosenOnlyWithoutAGpuAndNeverOverTheUsersChoice) {
  // The GPU case must come first: the case without one leaves the variable at "1", which would
  // then look like the user's choice.
  SavedVariable saved;
  TempDir with_gpu("web-renderer-test");
  std::ofstream(with_gpu.path / "renderD128").put('\n');
  fw::prefer_cpu_rendering_without_gpu(with_gpu.path);
  EXPECT_EQ(SavedVariable::now(), std::nullopt);

  TempDir without_gpu("web-renderer-test");
  fw::prefer_cpu_rendering_without_gpu(without_gpu.path);
  EXPECT_EQ(SavedVariable::now(), "1");

  ::setenv(SavedVariable::kName, "0", 1);
  fw::prefer_cpu_rendering_without_gpu(without_gpu.path);
  EXPECT_EQ(SavedVariable::now(), "0");
}

}  // namespace
