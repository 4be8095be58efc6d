/*
 * Builds one encrypted frame as the phone would send it to the desktop. The X25519 shared secret
 * goes through HKDF to an AES-256-GCM key, the event's JSON is sealed under that key, and the
 * phone signs the result. The session and type hashes enter the associated data, the signature
 * input and the envelope alike, so all three must use the same values.
 */
#include "phone_sealer.hpp"

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/envelope.hpp"
#include "tenvora_remote/protocol/labels.hpp"
#include "tenvora_remote/protocol/wire.hpp"

namespace protocol_bench {

CiphertextFrame seal_as_phone(const IdentityMaterial& phone, const IdentityMaterial& desktop,
                              const std::string& route_id, std::uint64_t sequence,
                              const RemoteEvent& event) {
  const std::string desktop_identity = b64_encode(desktop.identity_public());
  const std::string desktop_exchange = b64_encode(desktop.exchange_public());
  const std::string phone_identity = b64_encode(phone.identity_public());
  const auto phone_exchange_raw = phone.exchange_public();
  const std::string phone_exchange = b64_encode(phone_exchange_raw);

  // Fresh for each frame: the link key depends only on the route and the two parties' keys, so
  // frames share it, and GCM must not meet the same nonce twice under one key.
  std::array<std::uint8_t, 12> nonce{};
  crypto::random_fill(nonce);
  const Hash16 session = session_hash(event.session_id);
  const Hash16 types = type_hash(event.payload.event_type());

  crypto::Secret<32> secret(phone.exchange_secret);
  crypto::Secret<32> shared = *crypto::x25519_shared(secret, desktop.exchange_public());
  const auto salt = crypto::sha256(join({LINK_SALT_LABEL, route_id}));
  // The desktop's keys come first although the phone is sending; the associated data and the
  // signature input put the sender first. Another order here would derive another key.
  const std::string info = join({LINK_KEY_LABEL, route_id, desktop_identity, phone_identity,
                                 desktop_exchange, phone_exchange});
  crypto::Secret<32> key = crypto::hkdf_sha256(shared.bytes(), salt, crypto::as_bytes(info));

  const std::string associated =
      aad(route_id, key_id(phone.identity_public()), key_id(desktop.identity_public()),
          phone_identity, desktop_identity, session, types, sequence);
  const std::string plaintext = *event.encode();
  auto sealed = *crypto::aes256gcm_seal(key, nonce, crypto::as_bytes(associated),
                                        crypto::as_bytes(plaintext));
  std::string nonce_text = b64_encode(nonce);
  // Signing has to follow sealing, as it covers the ciphertext. The nonce goes in as the base64
  // text that the frame carries.
  const std::string signed_text =
      signature_input(route_id, phone_identity, desktop_identity, sequence, nonce_text,
                      phone_exchange, session, types, sealed);
  const auto signature = phone.signing_key().sign(crypto::as_bytes(signed_text));

  // The parts are joined without lengths, so their order alone tells where each one starts. The
  // sealed text, whose size varies with the event, goes last.
  std::vector<std::uint8_t> envelope(ENVELOPE_MAGIC.begin(), ENVELOPE_MAGIC.end());
  envelope.insert(envelope.end(), phone_exchange_raw.begin(), phone_exchange_raw.end());
  envelope.insert(envelope.end(), session.begin(), session.end());
  envelope.insert(envelope.end(), types.begin(), types.end());
  envelope.insert(envelope.end(), signature.begin(), signature.end());
  envelope.insert(envelope.end(), sealed.begin(), sealed.end());
  return {random_b64(), sequence, 0, 1765380000000, std::move(nonce_text), b64_encode(envelope)};
}

}  // namespace protocol_bench
