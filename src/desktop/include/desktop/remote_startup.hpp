#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

#include <framework/app.hpp>
#include <tenvora_remote/service/remote_service.hpp>

namespace tenvora_desktop {

// Builds the remote service on `path` (or the placeholder holding the start-up error), registers
// it and reconciles its workers; failures are printed as the two "[tenvora-remote]" lines.
// The service publishes to the application's windows and saves on its blocking pool unless
// the options name others.
inline std::shared_ptr<tenvora_remote::RemoteService> start_remote(
    fw::App& app, const std::filesystem::path& path, tenvora_remote::SidecarConfig config,
    tenvora_remote::RemoteServiceOptions options = {}) {
  using tenvora_remote::RemoteService;
  if (!options.events) options.events = tenvora_remote::app_events(app);
  if (!options.blocking) options.blocking = app.runtime().blocking_executor();
  std::shared_ptr<RemoteService> service;
  if (auto created = RemoteService::create(path, config, options)) {
    service = std::move(created.value());
  } else {
    std::fprintf(stderr, "[tenvora-remote] Remote state unavailable: %s\n",
                 created.error().c_str());
    service = RemoteService::unavailable(path, created.error(), std::move(config), options);
  }
  app.state().manage(service);
  if (auto reconciled = app.state().get<RemoteService>()->reconcile_transport(app); !reconciled)
    std::fprintf(stderr, "[tenvora-remote] Remote transport unavailable: %s\n",
                 reconciled.error().c_str());
  return service;
}

}  // namespace tenvora_desktop
