#include "tenvora_remote/protocol/envelope.hpp"

#include <algorithm>
#include <array>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/clock.hpp"
#include "tenvora_remote/protocol/labels.hpp"
#include "tenvora_remote/protocol/wire.hpp"

namespace tenvora_remote::protocol {
namespace {

using tenvora::fail;

// The desktop's own keys, loaded once per call: loading derives each public key.
struct DesktopKeys {
  SigningKey signer;
  crypto::X25519Key exchange;
  std::string identity_text;
  std::string key_id;
  std::string exchange_text;

  explicit DesktopKeys(const IdentityMaterial& identity)
      : signer(identity.signing_key()),
        exchange(crypto::Secret<32>(identity.exchange_secret)),
        identity_text(b64_encode(signer.public_key())),
        key_id(protocol::key_id(signer.public_key())),
        exchange_text(b64_encode(exchange.public_key())) {}
};

// The header is a whole number of 3-byte groups, so the envelope's base64url text is the
// header's text followed by the sealed event's text: the large part is encoded only once.
static_assert(kEnvelopeHeaderBytes % 3 == 0);
constexpr std::size_t kEnvelopeHeaderChars = kEnvelopeHeaderBytes / 3 * 4;

std::string signature_text(std::string_view route_id, std::string_view sender_identity_public_key,
                           std::string_view recipient_identity_public_key, std::uint64_t sequence,
                           std::string_view nonce, std::string_view sender_exchange_public_key,
                           const Hash16& session, const Hash16& type,
                           std::string_view sealed_event_text) {
  return join({ENVELOPE_SIGNATURE_LABEL, route_id, sender_identity_public_key,
               recipient_identity_public_key, std::to_string(sequence), nonce,
               sender_exchange_public_key, b64_encode(session), b64_encode(type),
               sealed_event_text});
}

template <std::size_t N>
std::array<std::uint8_t, N> slice(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
  return out;
}

// Whether a refusal may be counted: a frame that is not shown to come from the phone never is;
// an authentic event that this desktop refuses is.
tenvora::Error unauthentic(std::string message) {
  return fail(tenvora::ErrorKind::Unauthentic, std::move(message));
}
tenvora::Error refused(std::string message) {
  return fail(tenvora::ErrorKind::Refused, std::move(message));
}

}  // namespace

std::string aad(std::string_view route_id, std::string_view sender_key_id,
                std::string_view recipient_key_id, std::string_view sender_identity_public_key,
                std::string_view recipient_identity_public_key, const Hash16& session,
                const Hash16& type, std::uint64_t sequence) {
  return join({AAD_LABEL, route_id, sender_key_id, recipient_key_id, sender_identity_public_key,
               recipient_identity_public_key, b64_encode(session), b64_encode(type),
               std::to_string(sequence)});
}

std::string signature_input(std::string_view route_id, std::string_view sender_identity_public_key,
                            std::string_view recipient_identity_public_key, std::uint64_t sequence,
                            std::string_view nonce, std::string_view sender_exchange_public_key,
                            const Hash16& session, const Hash16& type,
                            std::span<const std::uint8_t> sealed_event) {
  return signature_text(route_id, sender_identity_public_key, recipient_identity_public_key,
                        sequence, nonce, sender_exchange_public_key, session, type,
                        b64_encode(sealed_event));
}

tenvora::Result<CiphertextFrame> seal_event(const IdentityMaterial& identity,
                                            const PersistedDevice& device, std::uint64_t sequence,
                                            std::uint64_t ack, const RemoteEvent& event) {
  if (sequence == 0 || !wire_integer(sequence) || !wire_integer(ack)) {
    return fail("invalid Remote sequence");
  }
  if (!desktop_may_send(event.payload)) return fail("Remote event role is forbidden");
  DesktopKeys desktop(identity);
  if (event.device_id != desktop.key_id) return fail("Remote event sender mismatch");
  if (!device.peer_exchange_public_key) return fail("peer exchange key is not established");

  std::array<std::uint8_t, 12> nonce{};
  crypto::random_fill(nonce);
  const std::string_view type = event.payload.event_type();
  const Hash16 session = session_hash(event.session_id);
  const Hash16 types = type_hash(type);

  auto key =
      link_key(desktop.exchange, device.route_id, *device.peer_exchange_public_key,
               desktop.identity_text, device.peer_identity_public_key, desktop.exchange_text);
  if (!key) return std::move(key).take_error();
  std::string associated =
      aad(device.route_id, desktop.key_id, device.peer_key_id, desktop.identity_text,
          device.peer_identity_public_key, session, types, sequence);
  auto plaintext = event.encode();
  if (!plaintext) return std::move(plaintext).take_error();
  auto sealed = crypto::aes256gcm_seal(*key, nonce, crypto::as_bytes(associated),
                                       crypto::as_bytes(*plaintext));
  OPENSSL_cleanse(plaintext->data(), plaintext->size());
  if (!sealed) return fail("Remote encryption failed");

  // The sealed event is encoded once, straight into the frame's text, and signed from there;
  // the header's text goes in front once the signature is known.
  CiphertextFrame frame;
  frame.ciphertext.reserve(kEnvelopeHeaderChars + (sealed->size() * 4 + 2) / 3);
  frame.ciphertext.assign(kEnvelopeHeaderChars, 'A');
  b64_append(frame.ciphertext, *sealed);
  const std::string_view sealed_text =
      std::string_view(frame.ciphertext).substr(kEnvelopeHeaderChars);
  std::string nonce_text = b64_encode(nonce);
  std::string signed_text =
      signature_text(device.route_id, desktop.identity_text, device.peer_identity_public_key,
                     sequence, nonce_text, desktop.exchange_text, session, types, sealed_text);
  crypto::Signature signature = desktop.signer.sign(crypto::as_bytes(signed_text));

  std::array<std::uint8_t, kEnvelopeHeaderBytes> header{};
  auto at = std::copy(ENVELOPE_MAGIC.begin(), ENVELOPE_MAGIC.end(), header.begin());
  at = std::copy(desktop.exchange.public_key().begin(), desktop.exchange.public_key().end(), at);
  at = std::copy(session.begin(), session.end(), at);
  at = std::copy(types.begin(), types.end(), at);
  std::copy(signature.begin(), signature.end(), at);
  const std::string header_text = b64_encode(header);
  std::copy(header_text.begin(), header_text.end(), frame.ciphertext.begin());

  frame.message_id = random_b64();
  frame.sequence = sequence;
  frame.ack = ack;
  frame.nonce = std::move(nonce_text);
  frame.sent_at = now_millis();
  return frame;
}

tenvora::Result<OpenedEvent> open_event(const IdentityMaterial& identity,
                                        const PersistedDevice& device,
                                        const CiphertextFrame& frame) {
  if (auto ok = validate_ciphertext_frame(frame); !ok) return unauthentic(ok.error());
  auto nonce = validate_b64<12>(frame.nonce);
  if (!nonce) return unauthentic("invalid Relay nonce");
  auto envelope = b64_decode(frame.ciphertext);
  if (!envelope) return unauthentic("invalid Remote envelope");
  if (envelope->size() < kMinEnvelopeBytes || envelope->size() > kMaxEnvelopeBytes ||
      !std::equal(ENVELOPE_MAGIC.begin(), ENVELOPE_MAGIC.end(), envelope->begin())) {
    return unauthentic("invalid Remote envelope");
  }
  std::span<const std::uint8_t> bytes(*envelope);
  std::string sender_exchange = b64_encode(bytes.subspan(4, 32));
  if (device.peer_exchange_public_key && *device.peer_exchange_public_key != sender_exchange) {
    return unauthentic("Remote exchange key changed");
  }
  const Hash16 session = slice<16>(bytes, 36);
  const Hash16 types = slice<16>(bytes, 52);
  const crypto::Signature signature = slice<64>(bytes, 68);
  std::span<const std::uint8_t> sealed = bytes.subspan(kEnvelopeHeaderBytes);

  DesktopKeys desktop(identity);
  // The decoder is strict, so the text re-encodes to itself and its tail is the sealed event's
  // own text.
  const std::string_view sealed_text =
      std::string_view(frame.ciphertext).substr(kEnvelopeHeaderChars);
  std::string signed_text =
      signature_text(device.route_id, device.peer_identity_public_key, desktop.identity_text,
                     frame.sequence, frame.nonce, sender_exchange, session, types, sealed_text);
  auto peer_identity = validate_b64<32>(device.peer_identity_public_key);
  if (!peer_identity || !crypto::ed25519_point_valid(*peer_identity)) {
    return unauthentic("invalid peer identity");
  }
  if (!crypto::ed25519_verify(*peer_identity, crypto::as_bytes(signed_text), signature)) {
    return unauthentic("Remote signature verification failed");
  }

  auto key = link_key(desktop.exchange, device.route_id, sender_exchange, desktop.identity_text,
                      device.peer_identity_public_key, desktop.exchange_text);
  if (!key) return unauthentic(key.error());
  std::string associated =
      aad(device.route_id, device.peer_key_id, desktop.key_id, device.peer_identity_public_key,
          desktop.identity_text, session, types, frame.sequence);
  auto plaintext = crypto::aes256gcm_open(*key, *nonce, crypto::as_bytes(associated), sealed);
  if (!plaintext) return unauthentic("Remote decryption failed");
  std::string_view text(reinterpret_cast<const char*>(plaintext->data()), plaintext->size());
  auto event = RemoteEvent::decode(text);
  OPENSSL_cleanse(plaintext->data(), plaintext->size());
  if (!event) return refused(event.error());

  if (!desktop_may_receive(event->payload)) return refused("Remote event role is forbidden");
  if (event->device_id != device.peer_key_id || session_hash(event->session_id) != session ||
      type_hash(event->payload.event_type()) != types) {
    return refused("Remote envelope binding mismatch");
  }
  return OpenedEvent{std::move(*event), std::move(sender_exchange)};
}

}  // namespace tenvora_remote::protocol
