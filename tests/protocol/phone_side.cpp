/*
 * Plays the phone's end of the encrypted link so that tests can talk to the desktop code.
 * phone_seal derives the link key, encrypts the event, signs the result and packs it into a frame.
 * phone_open goes the other way: it unpacks, checks the signature, derives the same key, decrypts
 * and decodes. Both must agree with each other and with the protocol on labels, field order and
 * offsets.
 */
#include "phone_side.hpp"

#include "tenvora_remote/protocol/envelope.hpp"
#include "tenvora_remote/protocol/labels.hpp"
#include "tenvora_remote/protocol/wire.hpp"

namespace protocol_test {

// Lets a test name just the fields it changes: a function that sets ack to 3 gives default knobs
// with ack 3.
PhoneSeal knob(const std::function<void(PhoneSeal&)>& set) {
  PhoneSeal k;
  set(k);
  return k;
}

CiphertextFrame phone_seal(const TestPhone& phone, const IdentityMaterial& desktop,
                           std::uint64_t sequence, const RemoteEvent& event,
                           const PhoneSeal& knobs) {
  // One route feeds the salt, key info, associated data and signature, so a frame for another
  // route is still consistent in itself.
  const std::string route = knobs.route.empty() ? route_id() : knobs.route;
  const std::string desktop_identity = b64_encode(desktop.identity_public());
  const std::string desktop_exchange = b64_encode(desktop.exchange_public());
  const std::string desktop_key_id = key_id(desktop.identity_public());
  // The same identities and route always give the same link key, so each call needs a fresh nonce:
  // AES-GCM must not repeat one under a key.
  std::array<std::uint8_t, 12> nonce{};
  crypto::random_fill(nonce);
  // An override reaches the associated data, the signature and the envelope alike. The frame then
  // opens, but its hash disagrees with the event inside.
  const Hash16 session =
      session_hash(knobs.session_for_hash.empty() ? event.session_id : knobs.session_for_hash);
  const Hash16 types = type_hash(
      knobs.type_for_hash.empty() ? std::string(event.payload.event_type()) : knobs.type_for_hash);
  crypto::Secret<32> phone_secret(phone.secrets.exchange_secret);
  crypto::Secret<32> shared = *crypto::x25519_shared(phone_secret, desktop.exchange_public());
  auto salt = crypto::sha256(join({LINK_SALT_LABEL, route}));
  // The desktop's texts come first whichever side sends, or the two ends would derive different
  // keys.
  std::string info = join({LINK_KEY_LABEL, route, desktop_identity, phone.identity_text,
                           desktop_exchange, phone.exchange_text});
  crypto::Secret<32> key = crypto::hkdf_sha256(shared.bytes(), salt, crypto::as_bytes(info));
  std::string associated =
      aad(route, knobs.aad_sender_key_id.empty() ? phone.key_id : knobs.aad_sender_key_id,
          desktop_key_id, phone.identity_text, desktop_identity, session, types, sequence);
  std::string plaintext = knobs.plaintext.empty() ? *event.encode() : knobs.plaintext;
  auto sealed = *crypto::aes256gcm_seal(key, nonce, crypto::as_bytes(associated),
                                        crypto::as_bytes(plaintext));
  // Done after encryption and before signing, so the signature covers the resized bytes and stays
  // valid.
  if (knobs.sealed_size != 0) sealed.resize(knobs.sealed_size, 0);
  std::string nonce_text = b64_encode(nonce);
  // Only the carried and signed key changes; the link key above was derived from the phone's real
  // one.
  const auto exchange = knobs.exchange_key.value_or(phone.secrets.exchange_public());
  std::string signed_text =
      signature_input(route, phone.identity_text, desktop_identity, sequence, nonce_text,
                      b64_encode(exchange), session, types, sealed);
  auto signature = phone.secrets.signing_key().sign(crypto::as_bytes(signed_text));
  // The layout is 4 bytes of magic, 32 of exchange key, two hashes of 16 and a signature of 64, so
  // the sealed part starts at 132.
  std::vector<std::uint8_t> envelope(ENVELOPE_MAGIC.begin(), ENVELOPE_MAGIC.end());
  envelope.insert(envelope.end(), exchange.begin(), exchange.end());
  envelope.insert(envelope.end(), session.begin(), session.end());
  envelope.insert(envelope.end(), types.begin(), types.end());
  envelope.insert(envelope.end(), signature.begin(), signature.end());
  envelope.insert(envelope.end(), sealed.begin(), sealed.end());
  return {random_b64(), sequence, knobs.ack, kCreatedAt, nonce_text, b64_encode(envelope)};
}

tenvora::Result<RemoteEvent> phone_open(const TestPhone& phone, const IdentityMaterial& desktop,
                                        const CiphertextFrame& frame, const std::string& route) {
  const std::string desktop_identity = b64_encode(desktop.identity_public());
  const std::string desktop_exchange = b64_encode(desktop.exchange_public());
  const std::string desktop_key_id = key_id(desktop.identity_public());
  auto envelope = b64_decode(frame.ciphertext);
  // The size check has to come before the fixed offsets below, which would otherwise read past the
  // end.
  if (!envelope || envelope->size() < kMinEnvelopeBytes) return tenvora::fail("bad envelope");
  std::span<const std::uint8_t> bytes(*envelope);
  Hash16 session{};
  Hash16 types{};
  crypto::Signature signature{};
  // Offsets follow the order used in phone_seal: 4 + 32 = 36, then 52 and 68.
  std::copy_n(bytes.begin() + 36, 16, session.begin());
  std::copy_n(bytes.begin() + 52, 16, types.begin());
  std::copy_n(bytes.begin() + 68, 64, signature.begin());
  auto sealed = bytes.subspan(kEnvelopeHeaderBytes);
  // The desktop is the sender here, so the identities trade places compared with phone_seal. The
  // exchange key is taken from the envelope, bytes 4 to 35.
  const std::string signed_text =
      signature_input(route, desktop_identity, phone.identity_text, frame.sequence, frame.nonce,
                      b64_encode(bytes.subspan(4, 32)), session, types, sealed);
  if (!crypto::ed25519_verify(desktop.identity_public(), crypto::as_bytes(signed_text),
                              signature)) {
    return tenvora::fail("bad signature");
  }
  crypto::Secret<32> phone_secret(phone.secrets.exchange_secret);
  crypto::Secret<32> shared = *crypto::x25519_shared(phone_secret, desktop.exchange_public());
  auto salt = crypto::sha256(join({LINK_SALT_LABEL, route}));
  std::string info = join({LINK_KEY_LABEL, route, desktop_identity, phone.identity_text,
                           desktop_exchange, phone.exchange_text});
  crypto::Secret<32> key = crypto::hkdf_sha256(shared.bytes(), salt, crypto::as_bytes(info));
  // Sender first again, now the desktop. Any difference in these fields, the sequence included,
  // makes decryption fail.
  std::string associated = aad(route, desktop_key_id, phone.key_id, desktop_identity,
                               phone.identity_text, session, types, frame.sequence);
  // The signature covered the nonce as text; decryption needs its 12 bytes.
  auto nonce = validate_b64<12>(frame.nonce);
  if (!nonce) return tenvora::fail("bad nonce");
  auto plaintext = crypto::aes256gcm_open(key, *nonce, crypto::as_bytes(associated), sealed);
  if (!plaintext) return tenvora::fail("bad ciphertext");
  return RemoteEvent::decode(
      std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
}

}  // namespace protocol_test
