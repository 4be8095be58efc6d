#pragma once

#include <memory>
#include <string>

#include "phone_side.hpp"
#include "support/test_app.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote/service/remote_events.hpp"

namespace transport_test {

// A real core with `phone` paired on `route` (its exchange key known, its capability in an
// in-memory keychain), saved through `store`, asking the agent server at `sidecar` and reading
// its time from `clock`.
inline std::shared_ptr<tenvora_remote::RemoteCore> paired_core(
    const std::shared_ptr<tenvora_remote::RemoteStateStore>& store,
    const protocol_test::TestPhone& phone, const std::string& route,
    tenvora_remote::SidecarConfig sidecar, remote_test::TestApp& app,
    std::shared_ptr<fw::Clock> clock) {
  using namespace tenvora_remote;
  auto state = PersistedRemoteState::fresh(protocol_test::make_desktop());
  state.devices.push_back(protocol_test::device_for(phone, /*exchange_known=*/true));
  (void)store->save(state);
  auto secrets = std::make_shared<MemorySecretStore>();
  (void)secrets->save_capability(route, {SecretText("capability-token")});
  RuntimeState runtime;
  runtime.persisted = state;
  return std::make_shared<RemoteCore>(
      store, secrets, protocol_test::make_desktop(), std::move(runtime), std::move(sidecar),
      nullptr, "https://relay.tenvora.example",
      RemoteCoreLinks{app_events(app), std::move(clock), app.runtime().blocking_executor()});
}

}  // namespace transport_test
