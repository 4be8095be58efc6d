/*
 * Turns the desktop identity and the per-route capabilities into small JSON texts and back, over
 * the read, write and erase primitives that a derived store supplies. Saving encodes and then
 * writes; loading reads, passes on a storage error or a missing item, and decodes the rest
 * strictly. Encoded texts live in SecretText and decoded identity keys in WipedBytes, so these
 * buffers are overwritten when they go out of scope.
 */
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/relay_reply.hpp"
#include "tenvora_remote/secrets/secret_store.hpp"

namespace tenvora_remote {

namespace {

// Wipes a decoded key once it has been copied where it belongs.
template <std::size_t N>
struct WipedBytes {
  std::optional<std::array<std::uint8_t, N>> bytes;
  ~WipedBytes() {
    // An empty optional means decoding failed and there is nothing to wipe.
    if (bytes) OPENSSL_cleanse(bytes->data(), N);
  }
};

// Encodes 32 secret bytes into a text that is wiped afterwards.
SecretText secret_b64(const std::array<std::uint8_t, 32>& bytes) {
  return SecretText(b64_encode(bytes));
}

}  // namespace

std::string capability_account(std::string_view route_id) {
  // Route "r1" gives the account "capability-v1-r1"; save, load and delete have to agree on this
  // name to reach the same item.
  return std::string(kCapabilityAccountPrefix) + std::string(route_id);
}

SecretText encode_identity_secret(const IdentityMaterial& identity) {
  const SecretText exchange = secret_b64(identity.exchange_secret);
  const SecretText seed = secret_b64(identity.identity_seed);
  SecretText text;
  std::string& out = text.buffer();
  // The exact final length: 20 + 43 + 19 + 43 + 2, where 43 is 32 bytes in unpadded base64.
  // Growing the string later would free an old buffer that still holds secret text unwiped.
  out.reserve(127);
  out += "{\"exchange_secret\":\"";
  out += exchange.view();
  out += "\",\"identity_seed\":\"";
  out += seed.view();
  out += "\"}";
  return text;
}

tenvora::Result<IdentityMaterial> decode_identity_secret(std::string_view text) {
  const auto invalid = [] { return tenvora::fail("protected Remote identity is invalid"); };
  auto parsed = protocol::parse_json_counting_top_members(text);
  if (!parsed) return invalid();
  const boost::json::object* object = parsed->value.if_object();
  // A JSON object keeps one entry per key, so its size alone cannot show a repeated key; the
  // member count from the parser is compared as well.
  if (!object || parsed->top_members != 2 || object->size() != 2) return invalid();
  const boost::json::string* seed_text = detail::string_at(object, "identity_seed");
  const boost::json::string* exchange_text = detail::string_at(object, "exchange_secret");
  if (!seed_text || !exchange_text) return invalid();
  // Held in the wrapper so that the decoded seed is wiped on the returns below too, for instance
  // when the exchange key is invalid.
  WipedBytes<32> seed{validate_b64<32>(std::string_view(*seed_text))};
  if (!seed.bytes) return invalid();
  WipedBytes<32> exchange{validate_b64<32>(std::string_view(*exchange_text))};
  if (!exchange.bytes) return invalid();
  IdentityMaterial identity(*seed.bytes, *exchange.bytes);
  // The parsed strings held the secret too.
  for (std::string_view key : {"identity_seed", "exchange_secret"}) wipe_member(*object, key);
  return identity;
}

tenvora::Result<SecretText> encode_capability_secret(std::string_view token) {
  SecretText text;
  std::string& out = text.buffer();
  // The fixed text needs 12 of the 16 extra bytes: 9 for the opening up to the colon, 2 quotes and
  // 1 brace.
  out.reserve(token.size() + 16);
  out += "{\"token\":";
  protocol::append_json_string(out, token);
  out += '}';
  return text;
}

tenvora::Result<CapabilitySecret> decode_capability_secret(std::string_view text) {
  auto parsed = protocol::parse_json_counting_top_members(text);
  const boost::json::object* object = parsed ? parsed->value.if_object() : nullptr;
  const boost::json::string* token = object ? detail::string_at(object, "token") : nullptr;
  // A non-null token implies that parsing succeeded, so top_members may be read here.
  if (!token || parsed->top_members != 1)
    return tenvora::fail("protected Remote capability is invalid");
  CapabilitySecret capability{SecretText(std::string(*token))};
  wipe_member(*object, "token");
  return capability;
}

tenvora::Result<std::optional<IdentityMaterial>> ItemSecretStore::load_identity() {
  auto text = read(kIdentityAccount);
  if (!text) return std::move(text).take_error();
  // No item is a successful, empty result; callers can tell it from an error.
  if (!text->has_value()) return std::optional<IdentityMaterial>();
  auto identity = decode_identity_secret((*text)->view());
  if (!identity) return std::move(identity).take_error();
  return std::optional<IdentityMaterial>(std::move(identity.value()));
}

tenvora::Result<void> ItemSecretStore::save_identity(const IdentityMaterial& identity) {
  const SecretText text = encode_identity_secret(identity);
  return write(kIdentityAccount, text.view());
}

tenvora::Result<std::optional<CapabilitySecret>> ItemSecretStore::load_capability(
    std::string_view route_id) {
  auto text = read(capability_account(route_id));
  if (!text) return std::move(text).take_error();
  if (!text->has_value()) return std::optional<CapabilitySecret>();
  auto capability = decode_capability_secret((*text)->view());
  if (!capability) return std::move(capability).take_error();
  return std::optional<CapabilitySecret>(std::move(capability.value()));
}

tenvora::Result<void> ItemSecretStore::save_capability(std::string_view route_id,
                                                       const CapabilitySecret& capability) {
  auto text = encode_capability_secret(capability.token.view());
  if (!text) return tenvora::fail("could not encode Remote capability");
  return write(capability_account(route_id), text->view());
}

tenvora::Result<void> ItemSecretStore::delete_capability(std::string_view route_id) {
  return erase(capability_account(route_id));
}

}  // namespace tenvora_remote
