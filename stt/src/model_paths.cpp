/*
 * Places the model and its companion files side by side in one folder, each named by replacing the
 * model's extension.
 */
#include "vyx_stt/model_paths.hpp"

#include "vyx_stt/model_source.hpp"

namespace vyx_stt {

ModelPaths ModelPaths::in(const std::filesystem::path& models_folder) {
  auto model = models_folder / kModelFileName;
  auto beside = [&](const char* extension) {
    auto path = model;
    return path.replace_extension(extension);
  };
  return ModelPaths{model, beside("bin.part"), beside("bin.verified"), beside("bin.ready")};
}

}  // namespace vyx_stt
