/*
 * Builds the JSON request for an upload grant, parses the replies, and checks a grant against the
 * request it answers. Parsing judges only shape and types. `validate_grant` compares the values,
 * so a parsed grant must pass through it before its token is used. Replies with missing, extra or
 * repeated keys are refused.
 */
#include "tenvora_remote_artifact/grant.hpp"

#include <limits>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/relay_reply.hpp"

namespace tenvora_remote::artifact {

namespace {

namespace json = boost::json;

// Null means the key is absent or its value is not a string. The result points into `object`, so
// callers copy the text before the parsed value goes away.
const json::string* text_at(const json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  return value != nullptr ? value->if_string() : nullptr;
}

// The reply's object when it holds exactly these keys, each written once.
const json::object* exact_object(const std::optional<json::value>& value,
                                 std::initializer_list<std::string_view> keys) {
  const auto* object = value ? value->if_object() : nullptr;
  if (object == nullptr || !require_exact_map_keys(*object, keys)) return nullptr;
  return object;
}

}  // namespace

std::string encode_grant_request(const GrantRequest& request) {
  protocol::CompactObject body;
  body.text("route_id", request.route_id)
      .text("artifact_id", request.artifact_id)
      .text("ciphertext_sha256", request.ciphertext_sha256)
      .integer("ciphertext_size", request.ciphertext_size)
      .integer("expires_at", request.expires_at);
  return body.finish();
}

tenvora::Result<GrantResponse> parse_grant_response(std::string_view body) {
  const auto invalid = [] { return tenvora::fail("invalid Remote artifact grant response"); };
  const auto value = protocol::parse_json_without_repeats(body);
  GrantResponse grant;
  // The token goes into wiped storage and out of the parsed reply before anything is judged.
  if (const auto* any = value ? value->if_object() : nullptr) {
    // A token that is not a string is left unset here and refused by the type check further down.
    if (const auto* token = text_at(*any, "upload_token"))
      grant.upload_token = SecretText(std::string(*token));
    wipe_member(*any, "upload_token");
  }
  const json::object* object =
      exact_object(value, {"artifact_id", "upload_token", "upload_expires_at", "expires_at",
                           "ciphertext_sha256", "ciphertext_size"});
  // This runs after the wipe, so `wipe_member` has to leave the key in place with a string value,
  // or valid replies would fail here.
  if (object == nullptr || !object->at("upload_token").is_string()) return invalid();
  const auto* artifact_id = text_at(*object, "artifact_id");
  const auto* hash = text_at(*object, "ciphertext_sha256");
  const auto upload_expires_at = protocol::as_unsigned(object->at("upload_expires_at"));
  const auto expires_at = protocol::as_unsigned(object->at("expires_at"));
  const auto size = protocol::as_unsigned(object->at("ciphertext_size"));
  // These test whether a number was read, not its value, so a zero is left for `validate_grant` to
  // compare.
  if (artifact_id == nullptr || hash == nullptr || !upload_expires_at || !expires_at || !size)
    return invalid();
  grant.artifact_id = std::string(*artifact_id);
  grant.upload_expires_at = *upload_expires_at;
  grant.expires_at = *expires_at;
  grant.ciphertext_sha256 = std::string(*hash);
  grant.ciphertext_size = *size;
  return grant;
}

tenvora::Result<StoredResponse> parse_stored_response(std::string_view body) {
  const auto value = protocol::parse_json_without_repeats(body);
  const json::object* object = exact_object(value, {"status", "artifact_id"});
  // A null `object` carries through both lookups and ends in the single failure below.
  const auto* status = object ? text_at(*object, "status") : nullptr;
  const auto* artifact_id = object ? text_at(*object, "artifact_id") : nullptr;
  if (status == nullptr || artifact_id == nullptr)
    return tenvora::fail("invalid Remote artifact upload response");
  // The status text is passed on unjudged, so the caller has to decide which values mean success.
  return StoredResponse{std::string(*status), std::string(*artifact_id)};
}

tenvora::Result<void> validate_grant(const GrantResponse& grant, const GrantRequest& request,
                                     std::uint64_t now_ms) {
  // Saturates instead of wrapping. Close to the top of the 64-bit range the plain sum would become
  // a small number, and a valid upload deadline would look too late.
  const std::uint64_t window_end =
      now_ms > std::numeric_limits<std::uint64_t>::max() - kUploadWindowMs
          ? std::numeric_limits<std::uint64_t>::max()
          : now_ms + kUploadWindowMs;
  // The upload deadline must lie after now, inside the window, and no later than the artifact's
  // own expiry. With `now_ms` at 1000, a deadline of 1000 is already refused, while 1001 passes if
  // `expires_at` is at least 1001. The token must decode to 32 bytes.
  const bool matches =
      grant.artifact_id == request.artifact_id &&
      grant.ciphertext_sha256 == request.ciphertext_sha256 &&
      grant.ciphertext_size == request.ciphertext_size && grant.expires_at == request.expires_at &&
      validate_b64<32>(grant.upload_token.view()).has_value() && now_ms < grant.upload_expires_at &&
      grant.upload_expires_at <= window_end && grant.upload_expires_at <= grant.expires_at;
  if (!matches) return tenvora::fail("Remote artifact grant response mismatch");
  return {};
}

}  // namespace tenvora_remote::artifact
