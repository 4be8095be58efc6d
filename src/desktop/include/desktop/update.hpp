#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <framework/app.hpp>
#include <framework/updater/updater.hpp>
#include <tenvora/result.hpp>

#include "desktop/commands.hpp"

namespace tenvora_desktop {

// A verified archive kept in memory under its release's version, so that installing does not
// fetch again what is already here. Held only to compare, take or store.
struct PendingUpdate {
  std::mutex mutex;
  std::optional<std::pair<std::string, std::vector<std::uint8_t>>> held;
};

// The updater's settings from the application configuration; test builds honour
// TENVORA_TEST_UPDATE_ORIGIN (an https origin serving "/latest.json") and
// TENVORA_TEST_UPDATE_PUBKEY (the Base64 public-key file) so tests can use a stand-in server
// and a throw-away key.
fw::updater::UpdaterSettings updater_settings(const fw::App& app);

// What the update commands reach beyond the pending slot; tests replace the installation and the
// restart, which ends the process.
struct UpdateHooks {
  std::function<tenvora::Result<fw::updater::Updater>(fw::App&)> make_updater;
  std::function<tenvora::Result<void>(std::span<const std::uint8_t>)> install;
  std::function<void(fw::App&)> restart;
};

// Installs into the folder that holds the running program and restarts by the exit road.
UpdateHooks default_update_hooks();

// The text of an install refused because the folder holding the program is not the
// application's own, e.g. a folder of programs the release was unpacked into.
inline constexpr const char* kOwnFolderNeeded =
    "Install Tenvora in a folder of its own to receive updates.";

// Installs the archive over the folder that holds `program`.
tenvora::Result<void> install_over(std::span<const std::uint8_t> archive,
                                   const std::filesystem::path& program);

// Once the application has started, removes off the main thread what an update left beside
// its folder: the previous version, and a release a crash kept from its swap.
void sweep_update_leftovers(fw::App& app);

std::vector<CommandSpec> update_commands(UpdateHooks hooks);

}  // namespace tenvora_desktop
