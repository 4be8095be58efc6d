#pragma once

#include <filesystem>

namespace fw {

// Whether the machine offers a GPU render node (renderD*) under `dri_folder`. Without one,
// WebKit's GPU path runs on Mesa's software rasteriser, which draws no faster than WebKit's own
// CPU renderer and keeps large backing stores in the web process.
bool has_gpu_render_node(const std::filesystem::path& dri_folder);

// Asks WebKit for its CPU renderer when the machine has no GPU render node, unless the user chose
// a renderer already. WebKit reads the choice once per process, and its web processes inherit it,
// so this runs first thing in main, before any other thread exists.
void prefer_cpu_rendering_without_gpu(const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace fw
