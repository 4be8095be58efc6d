#pragma once

#include <filesystem>

namespace vyx_stt {

// The model file and the three files beside it, all in the engine's models folder.
struct ModelPaths {
  std::filesystem::path model;            // ggml-base.en.bin
  std::filesystem::path partial;          // ggml-base.en.bin.part: a running or failed download
  std::filesystem::path verified_marker;  // ggml-base.en.bin.verified: digest and time
  std::filesystem::path ready_marker;     // ggml-base.en.bin.ready: the voice-input test passed

  static ModelPaths in(const std::filesystem::path& models_folder);
};

}  // namespace vyx_stt
