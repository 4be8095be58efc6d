#pragma once

#include <filesystem>
#include <memory>

#include <framework/app.hpp>
#include <framework/async/spawn.hpp>
#include <tenvora_remote/service/remote_service.hpp>

namespace tenvora_desktop {

// Registers the remote service, still starting: until its first start-up attempt has ended
// every remote command answers "Remote access is starting". Touches neither the keychain nor the
// disk, so the main thread can call it before the window exists. The service publishes to the
// application's windows and saves on its blocking pool unless the options name others.
std::shared_ptr<tenvora_remote::RemoteService> register_remote(
    fw::App& app, const std::filesystem::path& path, tenvora_remote::SidecarConfig config,
    tenvora_remote::RemoteServiceOptions options = {});

// Starts the registered service on the runtime: its keychain and file work runs on the
// keychain's threads within the start-up limit, each failed attempt prints the two
// "[tenvora-remote]" lines, and a keychain that was locked is tried again once it unlocks.
fw::JoinHandle begin_remote_startup(fw::App& app,
                                    std::shared_ptr<tenvora_remote::RemoteService> service);

// Both, waiting until the first attempt has ended and been reported: for callers that need its
// outcome at once. Never on the main thread of a running application.
std::shared_ptr<tenvora_remote::RemoteService> start_remote(
    fw::App& app, const std::filesystem::path& path, tenvora_remote::SidecarConfig config,
    tenvora_remote::RemoteServiceOptions options = {});

}  // namespace tenvora_desktop
