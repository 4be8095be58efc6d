/*
 * Plays the phone's side of the protocol with fixed keys, so that a target can feed the desktop
 * envelopes that are properly encrypted and signed. Both identities are built from byte patterns,
 * and the paired device record and the sealed frames draw on the same ones, which is why they fit
 * together. Sealing runs in a fixed order: derive the link key, encrypt the event, sign over the
 * ciphertext, then pack the envelope into a frame.
 */
#include "remote_peers.hpp"

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/protocol/envelope.hpp"
#include "tenvora_remote/protocol/keys.hpp"
#include "tenvora_remote/protocol/labels.hpp"
#include "tenvora_remote/protocol/wire.hpp"

namespace fuzz {

using namespace tenvora_remote;
using namespace tenvora_remote::protocol;

// Start 1 gives bytes 1 to 32 and start 129 gives 129 to 160. The five starts in the header lie 32
// apart, so no two patterns share a byte.
std::array<std::uint8_t, 32> pattern(std::uint8_t start) {
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(start + i);
  return out;
}

IdentityMaterial desktop_identity() {
  return IdentityMaterial(pattern(kDesktopSeed), pattern(kDesktopExchange));
}

IdentityMaterial phone_identity() {
  return IdentityMaterial(pattern(kPhoneSeed), pattern(kPhoneExchange));
}

const PhoneTexts& phone_texts() {
  static const PhoneTexts texts = [] {
    IdentityMaterial phone = phone_identity();
    return PhoneTexts{b64_encode(phone.identity_public()), b64_encode(phone.exchange_public()),
                      key_id(phone.identity_public())};
  }();
  return texts;
}

// With exchange_known false, the peer's exchange key is left as the record's default.
PersistedDevice paired_phone(bool exchange_known) {
  PersistedDevice d;
  d.route_id = b64_encode(pattern(kRoute));
  d.name = "Fuzz phone";
  d.platform = "ios";
  d.paired_at_ms = 1765380000000;
  d.peer_identity_public_key = phone_texts().identity;
  d.peer_key_id = phone_texts().key_id;
  d.local_capability_key_id = key_id(desktop_identity().identity_public());
  if (exchange_known) d.peer_exchange_public_key = phone_texts().exchange;
  return d;
}

CiphertextFrame seal_as_phone(const PhoneSealing& s) {
  static const IdentityMaterial desktop = desktop_identity();
  static const IdentityMaterial phone = phone_identity();
  static const std::string route = b64_encode(pattern(kRoute));
  static const std::string desktop_identity_text = b64_encode(desktop.identity_public());
  static const std::string desktop_exchange_text = b64_encode(desktop.exchange_public());
  static const std::string desktop_key_id = key_id(desktop.identity_public());
  const PhoneTexts& own = phone_texts();

  // The hashes come from their own fields, not from the plaintext, so a caller can bind a session
  // or type that disagrees with the event inside.
  const Hash16 session = session_hash(s.session_for_hash);
  const Hash16 types = type_hash(s.type_for_hash);
  // The desktop's keys come first in the link key's info in both directions.
  crypto::Secret<32> own_secret(phone.exchange_secret);
  crypto::Secret<32> shared = *crypto::x25519_shared(own_secret, desktop.exchange_public());
  const auto salt = crypto::sha256(join({LINK_SALT_LABEL, route}));
  const std::string info = join({LINK_KEY_LABEL, route, desktop_identity_text, own.identity,
                                 desktop_exchange_text, own.exchange});
  crypto::Secret<32> key = crypto::hkdf_sha256(shared.bytes(), salt, crypto::as_bytes(info));
  // The sequence and both hashes enter the associated data and the signed text below, so changing
  // one after sealing breaks both checks.
  const std::string associated = aad(route, own.key_id, desktop_key_id, own.identity,
                                     desktop_identity_text, session, types, s.sequence);
  const auto sealed = *crypto::aes256gcm_seal(key, s.nonce, crypto::as_bytes(associated),
                                              crypto::as_bytes(s.plaintext));
  const std::string nonce_text = b64_encode(s.nonce);
  const std::string signed_text =
      signature_input(route, own.identity, desktop_identity_text, s.sequence, nonce_text,
                      own.exchange, session, types, sealed);
  const auto signature = phone.signing_key().sign(crypto::as_bytes(signed_text));
  const auto exchange = phone.exchange_public();
  // The order of these parts is the wire layout: magic, 32-byte exchange key, session hash, type
  // hash, 64-byte signature, ciphertext.
  std::vector<std::uint8_t> envelope(ENVELOPE_MAGIC.begin(), ENVELOPE_MAGIC.end());
  envelope.insert(envelope.end(), exchange.begin(), exchange.end());
  envelope.insert(envelope.end(), session.begin(), session.end());
  envelope.insert(envelope.end(), types.begin(), types.end());
  envelope.insert(envelope.end(), signature.begin(), signature.end());
  envelope.insert(envelope.end(), sealed.begin(), sealed.end());
  // Any message id serves: nothing binds it.
  std::array<std::uint8_t, 16> message_id{};
  // The nonce fills the first 12 bytes and the last four stay zero.
  std::copy(s.nonce.begin(), s.nonce.end(), message_id.begin());
  return CiphertextFrame{b64_encode(message_id), s.sequence, 0,
                         1765380000000,          nonce_text, b64_encode(envelope)};
}

}  // namespace fuzz
