/*
 * Supplies the real actions behind the update commands: making an updater from the app's settings,
 * installing an archive over the running program, and restarting. It also clears up what an
 * earlier update left in the program's folder.
 */
#include <boost/asio/post.hpp>
#include <cstdio>
#include <framework/updater/install.hpp>
#include <framework/updater/leftovers.hpp>
#include <platform/running_program.hpp>

#include "desktop/update.hpp"

namespace tenvora_desktop {

tenvora::Result<void> install_over(std::span<const std::uint8_t> archive,
                                   const std::filesystem::path& program) {
  // For a program at /opt/shell/app, the archive is installed in /opt/shell under the name app.
  auto installed = fw::updater::install_archive(archive, program.parent_path(), program.filename());
  // Just a refusal gets the message about needing a folder of its own; other errors pass through
  // unchanged.
  if (!installed && installed.error_kind() == tenvora::ErrorKind::Refused)
    return tenvora::fail(tenvora::ErrorKind::Refused, kOwnFolderNeeded);
  return installed;
}

UpdateHooks default_update_hooks() {
  return UpdateHooks{
      .make_updater =
          [](fw::App& app) { return fw::updater::Updater::make(updater_settings(app)); },
      .install = [](std::span<const std::uint8_t> archive) -> tenvora::Result<void> {
        const auto program = platform::running_program();
        if (!program) return tenvora::fail("could not locate the running application");
        return install_over(archive, *program);
      },
      .restart = [](fw::App& app) { app.restart(); },
  };
}

void sweep_update_leftovers(fw::App& app) {
  const auto program = platform::running_program();
  if (!program) return;
  // Posted to the blocking pool with its own copy of the folder path, so the caller does not wait
  // for the disk.
  boost::asio::post(app.runtime().blocking_executor(), [folder = program->parent_path()] {
    if (auto swept = fw::updater::sweep_leftovers(folder); !swept)
      std::fprintf(stderr, "[tenvora] what an update left was not removed: %s\n",
                   swept.error().c_str());
  });
}

}  // namespace tenvora_desktop
