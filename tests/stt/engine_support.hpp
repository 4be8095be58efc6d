/*
 * Builds a dictation engine over a temporary models folder that holds a copy of a given model
 * file. The source's size and digest are computed from that same file, so verification can succeed
 * without a download.
 */
#pragma once

#include <vyx_stt/dictation.hpp>

#include "support.hpp"

namespace stt_test {

inline vyx_stt::ModelSource source_for(const fs::path& model) {
  const auto bytes = read_text(model);
  return vyx_stt::ModelSource{.url = "https://localhost:9/models/ggml-base.en.bin",
                              .size = bytes.size(),
                              .sha256 = sha256_hex(bytes)};
}

// An engine whose models folder holds a copy of `model`, verified.
struct InstalledEngine {
  // Declared before the engine, so the engine is destroyed first and its folder outlives it.
  TempDir dir;
  std::unique_ptr<vyx_stt::Dictation> engine;
  explicit InstalledEngine(const fs::path& model, vyx_stt::DictationOptions options = {}) {
    options.source = source_for(model);
    engine = std::make_unique<vyx_stt::Dictation>(dir.path() / "models", std::move(options));
    fs::create_directories(dir.path() / "models");
    fs::copy_file(model, engine->paths().model);
    if (!engine->verify_default_model()) throw std::runtime_error("verification failed");
  }
};

}  // namespace stt_test
