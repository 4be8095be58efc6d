#pragma once

#include <string_view>

namespace tenvora_remote::protocol {

// Domain-separation labels: the first part of every joined text. A phone must use the same
// texts, so they never change; only their lengths are fixed by the protocol.
inline constexpr std::string_view SESSION_HASH_LABEL = "tenvora-remote/session-hash/v1";
inline constexpr std::string_view TYPE_HASH_LABEL = "tenvora-remote/type-hash/v1";
inline constexpr std::string_view LINK_SALT_LABEL = "tenvora-remote/link-salt/v1";
inline constexpr std::string_view LINK_KEY_LABEL = "tenvora-remote/link-key/v1";
inline constexpr std::string_view AAD_LABEL = "tenvora-remote/aad/v1";
inline constexpr std::string_view ENVELOPE_SIGNATURE_LABEL = "tenvora-remote/envelope-signature/v1";
inline constexpr std::string_view RELAY_AUTH_LABEL = "tenvora-relay/auth/v1";

static_assert(SESSION_HASH_LABEL.size() == 30);
static_assert(TYPE_HASH_LABEL.size() == 27);
static_assert(LINK_SALT_LABEL.size() == 27);
static_assert(LINK_KEY_LABEL.size() == 26);
static_assert(AAD_LABEL.size() == 21);
static_assert(ENVELOPE_SIGNATURE_LABEL.size() == 36);
static_assert(RELAY_AUTH_LABEL.size() == 21);

inline constexpr std::string_view ENVELOPE_MAGIC = "TVR1";

}  // namespace tenvora_remote::protocol
