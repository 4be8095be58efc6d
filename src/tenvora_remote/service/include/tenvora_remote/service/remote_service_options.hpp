#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <framework/async/clock.hpp>

#include "tenvora_remote/relay_client/relay_client.hpp"
#include "tenvora_remote/secrets/secret_store.hpp"
#include "tenvora_remote/service/keychain_calls.hpp"
#include "tenvora_remote/service/remote_events.hpp"
#include "tenvora_remote/service/route_worker.hpp"
#include "tenvora_remote/state/file_steps.hpp"

namespace tenvora_remote {

// What the service is built with besides the path and the configuration. The shell gives the
// application's event sink and blocking pool; tests replace the keychain, the file steps, the
// relay (origin, time limit or the HTTP seam its client sends through), the clock and the workers.
struct RemoteServiceOptions {
  std::string relay_origin = tenvora_remote::relay_origin();
  std::chrono::milliseconds relay_timeout = kRelayRequestTimeout;
  std::shared_ptr<fw::net::HttpSeam> http;  // one on the shared HTTP client when empty
  std::shared_ptr<SecretStore> secrets;     // the Secret Service when empty
  std::shared_ptr<FileSteps> file_steps = default_file_steps();
  SpawnRouteWorker spawn_worker = idle_route_workers();
  std::shared_ptr<RemoteEvents> events;
  std::shared_ptr<fw::Clock> clock = fw::system_clock();
  boost::asio::any_io_executor blocking;  // where saves run
  boost::asio::any_io_executor keychain;  // keychain calls: the keychain's own threads when empty
  std::chrono::milliseconds keychain_limit = kKeychainLimit;  // each keychain call
  // A start-up attempt (keychain and disk) may keep the service "starting" this long; later it
  // answers "protected Remote storage did not answer" until the attempt ends.
  std::chrono::milliseconds startup_limit = kKeychainLimit;
  // How often a start-up refused by a locked keychain asks whether it is unlocked yet.
  std::chrono::milliseconds unlock_poll = std::chrono::seconds(5);
  // Where the agent server listens, when the shell learns it only after the service is built (it
  // first confirms the listener is its own child's): each start-up attempt awaits it and builds
  // its core, whose workers reach the agent server, with it in place of the configuration's URL.
  std::function<boost::asio::awaitable<std::string>()> sidecar_url;
  // Tests only: runs after a reconciliation has read the state and before it takes the worker
  // table's lock, where a test can hold one reconciliation back while another goes ahead.
  std::function<void()> after_transport_view;
};

}  // namespace tenvora_remote
