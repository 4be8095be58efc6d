/*
 * Asks WebKit to render on the CPU when the given folder lists no GPU render node.
 */
#include "framework/web_renderer.hpp"

#include <cstdlib>
#include <system_error>

namespace fw {

namespace {
constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
}  // namespace

bool has_gpu_render_node(const std::filesystem::path& dri_folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(dri_folder, error);
  // A missing or unreadable folder counts as having no GPU.
  if (error) return false;
  for (const auto& entry : it) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// Call before WebKit reads the variable; a value already set stays.
void prefer_cpu_rendering_without_gpu(const std::filesystem::path& dri_folder) {
  if (has_gpu_render_node(dri_folder)) return;
  ::setenv(kCpuRendering, "1", /*overwrite=*/0);
}

}  // namespace fw
