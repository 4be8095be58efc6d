/*
 * Builds the pairing code as text. The ids, the token and the local metadata are checked first,
 * then joined with the desktop's two public keys into one JSON object. It is returned as
 * SecretText because the pairing token is among its members.
 */
#include "pairing_payload.hpp"

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/json.hpp"

namespace tenvora_remote {

tenvora::Result<SecretText> encode_pairing_payload(
    const IdentityMaterial& identity, const SidecarConfig& config, const std::string& relay_origin,
    std::string_view route_id, std::string_view pairing_id, std::string_view pairing_token,
    std::uint64_t expires_at_ms) {
  if (!validate_b64<32>(route_id)) return tenvora::fail("invalid Remote route");
  if (!validate_b64<16>(pairing_id)) return tenvora::fail("invalid Remote pairing ID");
  if (!validate_b64<32>(pairing_token)) return tenvora::fail("invalid Remote pairing token");
  if (auto checked = check_local_metadata(config); !checked) return std::move(checked).take_error();

  protocol::CompactObject payload;
  // The members are added in key order, so a new one belongs at its alphabetical place.
  payload.text("app_version", config.app_version)
      .text("desktop_exchange_public_key", b64_encode(identity.exchange_public()))
      .text("desktop_identity_public_key", b64_encode(identity.identity_public()))
      .text("device_name", config.device_name)
      .integer("expires_at", expires_at_ms)
      .text("pairing_id", pairing_id)
      .text("pairing_token", pairing_token)
      .text("platform", config.platform)
      .integer("protocol_version", 1)
      .text("relay_origin", relay_origin)
      .text("route_id", route_id)
      .text("type", "tenvora.remote.pairing");
  SecretText text(payload.finish());
  // Measured on the finished JSON, so characters added by escaping count too. Exactly 8192 bytes
  // still pass.
  if (text.str().size() > kMaxPairingPayload)
    return tenvora::fail("Remote pairing payload is too large");
  return text;
}

}  // namespace tenvora_remote
