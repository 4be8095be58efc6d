#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tenvora_remote/secrets/secret_text.hpp"

namespace tenvora_remote {

// The phone's verified claim of a pairing.
struct PairingChallenge {
  std::string mobile_public_key;
  std::string mobile_key_id;
};

// The one open pairing; memory only. Its tokens, picture and payload are wiped when it goes.
struct PairingSession {
  std::string route_id;
  std::string pairing_id;
  SecretText pairing_token;
  SecretText desktop_confirm_token;
  SecretText qr_svg;
  std::optional<PairingChallenge> challenge;
  SecretText payload;
  std::uint64_t expires_at_ms = 0;
};

}  // namespace tenvora_remote
