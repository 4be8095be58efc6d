#pragma once

#include <framework/app.hpp>
#include <tenvora_remote/service/route_worker.hpp>

namespace tenvora_desktop {

// One relay connection per paired phone, on the application's runtime.
tenvora_remote::SpawnRouteWorker relay_route_workers(fw::App& app);

}  // namespace tenvora_desktop
