#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"
#include "tenvora_remote/secrets/secret_text.hpp"

namespace tenvora_remote::artifact {

// The relay may keep an upload open this long after granting it.
inline constexpr std::uint64_t kUploadWindowMs = 330'000;

struct GrantRequest {
  std::string route_id;
  std::string artifact_id;
  std::string ciphertext_sha256;
  std::uint64_t ciphertext_size = 0;
  std::uint64_t expires_at = 0;
};

// The relay's grant; the upload token is wiped with it.
struct GrantResponse {
  std::string artifact_id;
  SecretText upload_token;
  std::uint64_t upload_expires_at = 0;
  std::uint64_t expires_at = 0;
  std::string ciphertext_sha256;
  std::uint64_t ciphertext_size = 0;
};

struct StoredResponse {
  std::string status;
  std::string artifact_id;
};

// Compact JSON, keys in the order route_id, artifact_id, ciphertext_sha256, ciphertext_size,
// expires_at.
std::string encode_grant_request(const GrantRequest& request);

// Exactly the six keys, each once and of its type; "invalid Remote artifact grant response".
tenvora::Result<GrantResponse> parse_grant_response(std::string_view body);
// Exactly "status" and "artifact_id", both texts; "invalid Remote artifact upload response".
tenvora::Result<StoredResponse> parse_stored_response(std::string_view body);

// The grant must answer the request: same id, hash, size and expiry, a canonical 32-byte
// token, and an upload window that is open, at most 330 s long and ends by the expiry.
// "Remote artifact grant response mismatch" otherwise.
tenvora::Result<void> validate_grant(const GrantResponse& grant, const GrantRequest& request,
                                     std::uint64_t now_ms);

}  // namespace tenvora_remote::artifact
