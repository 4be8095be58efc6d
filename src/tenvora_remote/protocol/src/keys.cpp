/*
 * Derives identifiers, short hashes and the shared link key of the protocol. The hashes are
 * labelled SHA-256 digests cut to 16 bytes; the link key comes from an X25519 exchange fed through
 * HKDF, with the route and the public keys bound into it.
 */
#include "tenvora_remote/protocol/keys.hpp"

#include <algorithm>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/identifiers.hpp"
#include "tenvora_remote/protocol/labels.hpp"
#include "tenvora_remote/protocol/wire.hpp"

namespace tenvora_remote::protocol {
namespace {

// Keeps bytes 0 to 15 of the digest and drops the other 16.
Hash16 first16(const std::array<std::uint8_t, 32>& digest) {
  Hash16 out{};
  std::copy_n(digest.begin(), out.size(), out.begin());
  return out;
}

}  // namespace

std::string key_id(const std::array<std::uint8_t, 32>& public_key) {
  return device_id(public_key);
}

Hash16 session_hash(std::string_view session_id) {
  // The label is joined in front of the id, so changing either one changes the hash.
  return first16(crypto::sha256(join({SESSION_HASH_LABEL, session_id})));
}

Hash16 type_hash(std::string_view event_type) {
  return first16(crypto::sha256(join({TYPE_HASH_LABEL, event_type})));
}

tenvora::Result<crypto::Secret<32>> link_key(const crypto::X25519Key& exchange,
                                             std::string_view route_id,
                                             std::string_view peer_exchange_public_key,
                                             std::string_view desktop_identity_public_key,
                                             std::string_view mobile_identity_public_key,
                                             std::string_view desktop_exchange_public_key) {
  // Malformed key text and an exchange that yields no secret end in the same error.
  auto peer = validate_b64<32>(peer_exchange_public_key);
  if (!peer) return tenvora::fail("invalid peer exchange key");
  std::optional<crypto::Secret<32>> shared = exchange.shared(*peer);
  if (!shared) return tenvora::fail("invalid peer exchange key");
  auto salt = crypto::sha256(join({LINK_SALT_LABEL, route_id}));
  // Order matters: swapping two of these keys gives a different link key, and both ends must
  // arrive at the same bytes.
  std::string info =
      join({LINK_KEY_LABEL, route_id, desktop_identity_public_key, mobile_identity_public_key,
            desktop_exchange_public_key, peer_exchange_public_key});
  return crypto::hkdf_sha256(shared->bytes(), salt, crypto::as_bytes(info));
}

tenvora::Result<crypto::Secret<32>> link_key(const IdentityMaterial& identity,
                                             std::string_view route_id,
                                             std::string_view peer_exchange_public_key,
                                             std::string_view desktop_identity_public_key,
                                             std::string_view mobile_identity_public_key,
                                             std::string_view desktop_exchange_public_key) {
  // Wraps the stored exchange secret in a key object that lives for this call, then defers to the
  // overload above.
  const crypto::X25519Key exchange{crypto::Secret<32>(identity.exchange_secret)};
  return link_key(exchange, route_id, peer_exchange_public_key, desktop_identity_public_key,
                  mobile_identity_public_key, desktop_exchange_public_key);
}

}  // namespace tenvora_remote::protocol
