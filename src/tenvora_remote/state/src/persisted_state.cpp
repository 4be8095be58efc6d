/*
 * Builds a new remote state from identity material: it encodes both public keys as text, derives
 * the desktop ID from the identity key and leaves other fields at their defaults.
 */
#include "tenvora_remote/state/persisted_state.hpp"

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/identifiers.hpp"

namespace tenvora_remote {

PersistedRemoteState PersistedRemoteState::fresh(const IdentityMaterial& identity) {
  const auto identity_public = identity.identity_public();
  PersistedRemoteState state;
  state.desktop_id = device_id(identity_public);
  state.identity_public_key = b64_encode(identity_public);
  state.exchange_public_key = b64_encode(identity.exchange_public());
  return state;
}

}  // namespace tenvora_remote
