#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>

#include <framework/async/clock.hpp>

#include "tenvora/result.hpp"
#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/protocol/route_keys.hpp"
#include "tenvora_remote/relay_client/relay_client.hpp"
#include "tenvora_remote/secrets/secret_store.hpp"
#include "tenvora_remote/service/broken_lock.hpp"
#include "tenvora_remote/service/copied_code.hpp"
#include "tenvora_remote/service/keychain_calls.hpp"
#include "tenvora_remote/service/remote_events.hpp"
#include "tenvora_remote/service/sidecar_config.hpp"
#include "tenvora_remote/service/snapshot.hpp"
#include "tenvora_remote/state/route_records.hpp"
#include "tenvora_remote/state_keeper/state_keeper.hpp"

namespace tenvora_remote {

// How the core reaches the rest of the application.
struct RemoteCoreLinks {
  std::shared_ptr<RemoteEvents> events;                   // state changes for the page
  std::shared_ptr<fw::Clock> clock = fw::system_clock();  // "now" of stamps and expiries
  boost::asio::any_io_executor blocking;                  // the blocking pool: the disk
  // The keychain's own threads, so a keychain waiting on a prompt never holds the saves.
  boost::asio::any_io_executor keychain = keychain_executor();
  std::chrono::milliseconds keychain_limit = kKeychainLimit;  // per keychain call
};

// The one place remote state lives while the application runs: its keeper (the lock, the save,
// the group commit) and the services every remote task shares: the identity and the route keys,
// the keychain, the relay's client, the configuration, the clock, and the page's events.
// Events leave under the state lock, in the order of the changes. Keychain calls run on the
// keychain's own threads, each within its limit, and never while a change waits for its save.
class RemoteCore : public StateKeeper {
 public:
  RemoteCore(std::shared_ptr<RemoteStateStore> state_store,
             std::shared_ptr<SecretStore> secret_store, IdentityMaterial identity,
             RuntimeState state, SidecarConfig config, std::shared_ptr<RelayClient> http,
             std::string relay_origin, RemoteCoreLinks links);

  const std::shared_ptr<SecretStore>& secret_store() const { return secret_store_; }
  const IdentityMaterial& identity() const { return identity_; }
  // The route's keys for sealing and opening, set up once per route and key pair and shared by
  // every task that seals for the route.
  std::shared_ptr<const protocol::RouteKeys> route_keys(const PersistedDevice& device) const {
    return route_keys_->keys_for(identity_, device);
  }
  // Drops the keys of a route that is gone.
  void forget_route_keys(const std::string& route_id) const { route_keys_->forget(route_id); }
  const SidecarConfig& config() const { return config_; }
  const std::shared_ptr<RelayClient>& http() const { return http_; }
  const std::string& relay_origin() const { return relay_origin_; }
  std::string relay_url() const { return relay_connect_url(relay_origin_); }
  fw::Clock& clock() const { return *links_.clock; }
  // Unix milliseconds by the core's clock.
  std::uint64_t now_millis() const;

  // Runs a keychain call on the keychain's threads within the keychain limit; past it the
  // answer is "protected Remote storage did not answer". `fn` must own what it uses.
  template <typename Fn>
  boost::asio::awaitable<std::invoke_result_t<Fn&>> keychain(Fn fn) {
    return keychain_call(links_.keychain, *links_.clock, links_.keychain_limit, std::move(fn));
  }
  const boost::asio::any_io_executor& keychain_executor() const { return links_.keychain; }

  // Publishes a snapshot to the page; under the state lock when it describes a change made
  // under it, so events leave in order. A copied pairing code whose pairing it no longer shows
  // comes off the clipboard.
  void publish(const RemoteStateSnapshot& snapshot) const;
  // The pairing code on the clipboard, if the user copied one.
  CopiedPairingCode& copied_code() const { return copied_code_; }
  // The snapshot of a state held under the lock, built without looking at the clock.
  RemoteStateSnapshot snapshot_of(const RuntimeState& state) const {
    return snapshot_from(state, relay_url());
  }

  // Memory only; publishes.
  void set_busy(const std::string& route_id, bool busy);
  // On connect stamps the device's last-seen time in memory, unsaved: the next save carries it;
  // on disconnect clears the live marks. Waits for the changes before it; publishes. False only
  // when the state lock is broken.
  boost::asio::awaitable<bool> set_connected(std::string route_id, bool connected);
  // Forgets a route whose history the relay no longer holds: its device and task records, its
  // live marks, its keychain capability. True when committed; a failed save changes nothing.
  boost::asio::awaitable<bool> expire_route_history(std::string route_id);

 private:
  std::shared_ptr<SecretStore> secret_store_;
  IdentityMaterial identity_;
  std::unique_ptr<protocol::RouteKeyCache> route_keys_ =
      std::make_unique<protocol::RouteKeyCache>();
  SidecarConfig config_;
  std::shared_ptr<RelayClient> http_;
  std::string relay_origin_;
  RemoteCoreLinks links_;
  mutable CopiedPairingCode copied_code_;
};

}  // namespace tenvora_remote
