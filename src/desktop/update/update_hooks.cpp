#include <framework/updater/install.hpp>
#include <platform/running_program.hpp>

#include "desktop/update.hpp"

namespace tenvora_desktop {

UpdateHooks default_update_hooks() {
  return UpdateHooks{
      .make_updater =
          [](fw::App& app) { return fw::updater::Updater::make(updater_settings(app)); },
      .install = [](std::span<const std::uint8_t> archive) -> tenvora::Result<void> {
        const auto program = platform::running_program();
        if (!program) return tenvora::fail("could not locate the running application");
        return fw::updater::install_archive(archive, program->parent_path(), program->filename());
      },
      .restart = [](fw::App& app) { app.restart(); },
  };
}

}  // namespace tenvora_desktop
