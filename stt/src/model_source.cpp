/*
 * Describes the default model download by its address, exact size in bytes and SHA-256 digest.
 */
#include "vyx_stt/model_source.hpp"

namespace vyx_stt {

ModelSource default_model_source() {
  return ModelSource{
      .url = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin",
      .size = 147'964'211,
      .sha256 = "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002",
  };
}

}  // namespace vyx_stt
