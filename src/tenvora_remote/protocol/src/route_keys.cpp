/*
 * Derives the keys of one route from the local identity and the stored peer device, and caches
 * them by route ID. A lookup reuses the kept object while its inputs still match and replaces it
 * otherwise; one mutex guards the map.
 */
#include "tenvora_remote/protocol/route_keys.hpp"

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/keys.hpp"
#include "tenvora_remote/protocol/wire.hpp"

namespace tenvora_remote::protocol {
namespace {

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not reveal how much
// of a secret matched.
bool same_secret(const crypto::Secret<32>& kept, const std::array<std::uint8_t, 32>& given) {
  return CRYPTO_memcmp(kept.data(), given.data(), given.size()) == 0;
}

std::optional<crypto::Key32> valid_identity(const std::string& text) {
  auto key = validate_b64<32>(text);
  if (!key || !crypto::ed25519_point_valid(*key)) return std::nullopt;
  return *key;
}

}  // namespace

// Members initialise in the order the class declares them, so exchange_secret_ must be declared
// before exchange_, and signer_ before identity_text_ and key_id_.
RouteKeys::RouteKeys(const IdentityMaterial& identity, const PersistedDevice& device)
    : identity_seed_(identity.identity_seed),
      exchange_secret_(identity.exchange_secret),
      route_id_(device.route_id),
      peer_identity_text_(device.peer_identity_public_key),
      peer_key_id_(device.peer_key_id),
      peer_exchange_text_(device.peer_exchange_public_key),
      signer_(identity.signing_key()),
      exchange_(exchange_secret_),
      identity_text_(b64_encode(signer_.public_key())),
      key_id_(protocol::key_id(signer_.public_key())),
      exchange_text_(b64_encode(exchange_.public_key())),
      peer_identity_(valid_identity(device.peer_identity_public_key)) {
  // Without a peer exchange key, or when derivation fails, construction still succeeds and
  // link_key_ is left unset.
  if (!peer_exchange_text_) return;
  auto key = protocol::link_key(exchange_, route_id_, *peer_exchange_text_, identity_text_,
                                peer_identity_text_, exchange_text_);
  if (key) link_key_ = std::move(*key);
}

bool RouteKeys::fits(const PersistedDevice& device) const {
  return device.route_id == route_id_ && device.peer_identity_public_key == peer_identity_text_ &&
         device.peer_key_id == peer_key_id_ &&
         device.peer_exchange_public_key == peer_exchange_text_;
}

bool RouteKeys::fits(const IdentityMaterial& identity, const PersistedDevice& device) const {
  return fits(device) && same_secret(identity_seed_, identity.identity_seed) &&
         same_secret(exchange_secret_, identity.exchange_secret);
}

std::shared_ptr<const RouteKeys> RouteKeyCache::keys_for(const IdentityMaterial& identity,
                                                         const PersistedDevice& device) {
  std::lock_guard lock(mutex_);
  // A new route gets a null entry here, which the next test treats as stale. Replacing an entry
  // leaves earlier callers with their old, still valid object.
  auto& kept = routes_[device.route_id];
  if (!kept || !kept->fits(identity, device)) {
    kept = std::make_shared<const RouteKeys>(identity, device);
  }
  return kept;
}

void RouteKeyCache::forget(const std::string& route_id) {
  std::lock_guard lock(mutex_);
  routes_.erase(route_id);
}

}  // namespace tenvora_remote::protocol
