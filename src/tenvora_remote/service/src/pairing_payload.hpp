#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"
#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/secrets/secret_text.hpp"
#include "tenvora_remote/service/sidecar_config.hpp"

namespace tenvora_remote {

inline constexpr std::size_t kMaxPairingPayload = 8192;

// The pairing code the QR picture carries: compact JSON, twelve members in key order.
tenvora::Result<SecretText> encode_pairing_payload(
    const IdentityMaterial& identity, const SidecarConfig& config, const std::string& relay_origin,
    std::string_view route_id, std::string_view pairing_id, std::string_view pairing_token,
    std::uint64_t expires_at_ms);

// The QR code of the text as SVG: level M, smallest version, 4 modules of quiet zone, at least
// 256 pixels wide; "could not build pairing QR code" when the text does not fit.
tenvora::Result<std::string> pairing_qr_svg(std::string_view text);

}  // namespace tenvora_remote
