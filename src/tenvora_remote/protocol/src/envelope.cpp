/*
 * Turns events into encrypted, signed relay frames and back. Sealing encrypts the encoded event
 * with the route's link key, signs the result with the desktop's identity key and puts a binary
 * header in front. Opening checks form, exchange key and signature before it decrypts, then
 * compares the event with the header. Both directions build the same two texts, naming sender
 * before recipient, so the desktop's and phone's values change places between them.
 */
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

// The header is a whole number of 3-byte groups, so the envelope's base64url text is the
// header's text followed by the sealed event's text: the large part is encoded only once.
static_assert(kEnvelopeHeaderBytes % 3 == 0);
// The fields written below take 4 + 32 + 16 + 16 + 64 = 132 bytes, which make 132 / 3 * 4 = 176
// characters with no partial group.
constexpr std::size_t kEnvelopeHeaderChars = kEnvelopeHeaderBytes / 3 * 4;

// Into `out`, whose storage is kept between calls: the signed text is as long as the envelope
// and only lives while it is signed or checked.
void signature_text_into(std::string& out, std::string_view route_id,
                         std::string_view sender_identity_public_key,
                         std::string_view recipient_identity_public_key, std::uint64_t sequence,
                         std::string_view nonce, std::string_view sender_exchange_public_key,
                         const Hash16& session, const Hash16& type,
                         std::string_view sealed_event_text) {
  const std::string sequence_text = std::to_string(sequence);
  const std::string session_text = b64_encode(session);
  const std::string type_text = b64_encode(type);
  const std::string_view parts[] = {ENVELOPE_SIGNATURE_LABEL,
                                    route_id,
                                    sender_identity_public_key,
                                    recipient_identity_public_key,
                                    sequence_text,
                                    nonce,
                                    sender_exchange_public_key,
                                    session_text,
                                    type_text,
                                    sealed_event_text};
  std::size_t size = 0;
  // Counts a line feed for each part, one more than is written, so the appends never outgrow the
  // reservation.
  for (std::string_view part : parts) size += part.size() + 1;
  // Clearing keeps the capacity for the next event. No part may point into `out`, since its text
  // would be lost here.
  out.clear();
  out.reserve(size);
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    if (i > 0) out += '\n';
    out.append(parts[i]);
  }
}

// One per thread, so the large signed text is not allocated afresh for each event.
std::string& signature_scratch() {
  // The next seal or open on the same thread overwrites this text, so a caller must finish with it
  // before starting another.
  thread_local std::string scratch;
  return scratch;
}

// Does no bounds check: offset + N must lie within `bytes`. open_event calls it only after
// checking the envelope's size.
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

// Additional data for AES-GCM: it is not sent as such but rebuilt by the receiver, and a
// difference in any part makes decryption fail. This ties the ciphertext to its route, both
// parties, session, type and sequence.
std::string aad(std::string_view route_id, std::string_view sender_key_id,
                std::string_view recipient_key_id, std::string_view sender_identity_public_key,
                std::string_view recipient_identity_public_key, const Hash16& session,
                const Hash16& type, std::uint64_t sequence) {
  return join({AAD_LABEL, route_id, sender_key_id, recipient_key_id, sender_identity_public_key,
               recipient_identity_public_key, b64_encode(session), b64_encode(type),
               std::to_string(sequence)});
}

// Yields the same text as sealing does, but from the raw sealed bytes and in a string of its own,
// so the result outlives the thread's scratch buffer.
std::string signature_input(std::string_view route_id, std::string_view sender_identity_public_key,
                            std::string_view recipient_identity_public_key, std::uint64_t sequence,
                            std::string_view nonce, std::string_view sender_exchange_public_key,
                            const Hash16& session, const Hash16& type,
                            std::span<const std::uint8_t> sealed_event) {
  std::string out;
  signature_text_into(out, route_id, sender_identity_public_key, recipient_identity_public_key,
                      sequence, nonce, sender_exchange_public_key, session, type,
                      b64_encode(sealed_event));
  return out;
}

// The nonce is random because AES-GCM loses its protection when one repeats under the same key.
FrameStamp FrameStamp::fresh() {
  FrameStamp stamp;
  crypto::random_fill(stamp.nonce);
  stamp.message_id = random_b64();
  stamp.sent_at = now_millis();
  return stamp;
}

tenvora::Result<CiphertextFrame> seal_event(const IdentityMaterial& identity,
                                            const PersistedDevice& device, std::uint64_t sequence,
                                            std::uint64_t ack, const RemoteEvent& event) {
  // Loads the keys and derives the link key on each call; for repeated use, build RouteKeys once
  // and take the overload below.
  const RouteKeys keys(identity, device);
  return seal_event(keys, device, sequence, ack, event);
}

tenvora::Result<CiphertextFrame> seal_event(const RouteKeys& keys, const PersistedDevice& device,
                                            std::uint64_t sequence, std::uint64_t ack,
                                            const RemoteEvent& event) {
  return seal_event(keys, device, sequence, ack, event, FrameStamp::fresh());
}

// The caller answers for the stamp: it must not serve two different events under one link key,
// because its nonce would repeat.
tenvora::Result<CiphertextFrame> seal_event(const RouteKeys& keys, const PersistedDevice& device,
                                            std::uint64_t sequence, std::uint64_t ack,
                                            const RemoteEvent& event, const FrameStamp& stamp) {
  // Sequences run from 1 to 2^53 - 1. For 2^53 the shift in wire_integer gives 1, so it is
  // refused; an ack of 0 is allowed.
  if (sequence == 0 || !wire_integer(sequence) || !wire_integer(ack)) {
    return fail("invalid Remote sequence");
  }
  if (!desktop_may_send(event.payload)) return fail("Remote event role is forbidden");
  if (!keys.fits(device)) return fail("Remote route keys do not fit the device");
  // The event must name this desktop's key id as its device, the counterpart of the check
  // open_event makes for the phone.
  if (event.device_id != keys.key_id()) return fail("Remote event sender mismatch");
  // Tested before the link key so that "not stored yet" and "stored but unusable" give different
  // errors; the link key is absent in both cases.
  if (!device.peer_exchange_public_key) return fail("peer exchange key is not established");
  if (!keys.link_key()) return fail("invalid peer exchange key");

  const std::string_view type = event.payload.event_type();
  const Hash16 session = session_hash(event.session_id);
  const Hash16 types = type_hash(type);
  std::string associated =
      aad(device.route_id, keys.key_id(), device.peer_key_id, keys.identity_text(),
          device.peer_identity_public_key, session, types, sequence);
  auto plaintext = event.encode();
  if (!plaintext) return std::move(plaintext).take_error();
  auto sealed = crypto::aes256gcm_seal(*keys.link_key(), stamp.nonce, crypto::as_bytes(associated),
                                       crypto::as_bytes(*plaintext));
  // Wipes the plaintext before the result is looked at, so it is cleared on failure too.
  OPENSSL_cleanse(plaintext->data(), plaintext->size());
  if (!sealed) return fail("Remote encryption failed");

  // The sealed event is encoded once, straight into the frame's text, and signed from there;
  // the header's text goes in front once the signature is known.
  CiphertextFrame frame;
  // An unpadded encoding of n bytes takes (4n + 2) / 3 characters: 20 bytes give 82 / 3 = 27.
  // Reserving the total avoids a second allocation while appending.
  frame.ciphertext.reserve(kEnvelopeHeaderChars + (sealed->size() * 4 + 2) / 3);
  // Filler that holds the header's place; every character of it is overwritten once the signature
  // exists.
  frame.ciphertext.assign(kEnvelopeHeaderChars, 'A');
  b64_append(frame.ciphertext, *sealed);
  // This view stays valid only while the ciphertext string does not grow, so nothing may be
  // appended to it before signing.
  const std::string_view sealed_text =
      std::string_view(frame.ciphertext).substr(kEnvelopeHeaderChars);
  std::string nonce_text = b64_encode(stamp.nonce);
  std::string& signed_text = signature_scratch();
  signature_text_into(signed_text, device.route_id, keys.identity_text(),
                      device.peer_identity_public_key, sequence, nonce_text, keys.exchange_text(),
                      session, types, sealed_text);
  crypto::Signature signature = keys.signer().sign(crypto::as_bytes(signed_text));

  const auto& exchange_public = keys.exchange().public_key();
  std::array<std::uint8_t, kEnvelopeHeaderBytes> header{};
  // Writes the fields at offsets 0, 4, 36, 52 and 68. open_event reads them at these same fixed
  // offsets, so the order and sizes must change in both places together.
  auto at = std::copy(ENVELOPE_MAGIC.begin(), ENVELOPE_MAGIC.end(), header.begin());
  at = std::copy(exchange_public.begin(), exchange_public.end(), at);
  at = std::copy(session.begin(), session.end(), at);
  at = std::copy(types.begin(), types.end(), at);
  std::copy(signature.begin(), signature.end(), at);
  const std::string header_text = b64_encode(header);
  // Fits exactly, because the header encodes to kEnvelopeHeaderChars characters; the sealed text
  // behind it stays as signed.
  std::copy(header_text.begin(), header_text.end(), frame.ciphertext.begin());

  frame.message_id = stamp.message_id;
  frame.sequence = sequence;
  frame.ack = ack;
  frame.nonce = std::move(nonce_text);
  frame.sent_at = stamp.sent_at;
  return frame;
}

tenvora::Result<OpenedEvent> open_event(const IdentityMaterial& identity,
                                        const PersistedDevice& device,
                                        const CiphertextFrame& frame) {
  const RouteKeys keys(identity, device);
  return open_event(keys, device, frame);
}

tenvora::Result<OpenedEvent> open_event(const RouteKeys& keys, const PersistedDevice& device,
                                        const CiphertextFrame& frame) {
  // A plain failure, neither Unauthentic nor Refused, because the mismatch is between the caller's
  // arguments and says nothing about the frame.
  if (!keys.fits(device)) return fail("Remote route keys do not fit the device");
  // The frame's checks decode the ciphertext; the envelope is those bytes, not a second decode.
  auto envelope = checked_ciphertext(frame);
  if (!envelope) return unauthentic(envelope.error());
  auto nonce = validate_b64<12>(frame.nonce);
  if (!nonce) return unauthentic("invalid Relay nonce");
  // Size is tested first, so that comparing the magic and slicing the fields below stay within the
  // envelope.
  if (envelope->size() < kMinEnvelopeBytes || envelope->size() > kMaxEnvelopeBytes ||
      !std::equal(ENVELOPE_MAGIC.begin(), ENVELOPE_MAGIC.end(), envelope->begin())) {
    return unauthentic("invalid Remote envelope");
  }
  std::span<const std::uint8_t> bytes(*envelope);
  std::string sender_exchange = b64_encode(bytes.subspan(4, 32));
  // Once an exchange key is stored, only that key is accepted. The cached link key was derived
  // from it and would not fit another.
  if (device.peer_exchange_public_key && *device.peer_exchange_public_key != sender_exchange) {
    return unauthentic("Remote exchange key changed");
  }
  const Hash16 session = slice<16>(bytes, 36);
  const Hash16 types = slice<16>(bytes, 52);
  const crypto::Signature signature = slice<64>(bytes, 68);
  std::span<const std::uint8_t> sealed = bytes.subspan(kEnvelopeHeaderBytes);

  if (!keys.peer_identity()) return unauthentic("invalid peer identity");
  // The decoder is strict, so the text re-encodes to itself and its tail is the sealed event's
  // own text.
  const std::string_view sealed_text =
      std::string_view(frame.ciphertext).substr(kEnvelopeHeaderChars);
  std::string& signed_text = signature_scratch();
  signature_text_into(signed_text, device.route_id, device.peer_identity_public_key,
                      keys.identity_text(), frame.sequence, frame.nonce, sender_exchange, session,
                      types, sealed_text);
  // Verified before the header's exchange key is used for derivation, so a new key counts only
  // when the phone's identity key has signed it.
  if (!crypto::ed25519_verify(*keys.peer_identity(), crypto::as_bytes(signed_text), signature)) {
    return unauthentic("Remote signature verification failed");
  }

  // A first frame brings the phone's exchange key: its link key is derived for it alone.
  std::optional<crypto::Secret<32>> first_key;
  if (!keys.link_key()) {
    auto key = link_key(keys.exchange(), device.route_id, sender_exchange, keys.identity_text(),
                        device.peer_identity_public_key, keys.exchange_text());
    // Also reached when the stored exchange key is unusable: the cached link key is then absent
    // too, and deriving from the same text fails again.
    if (!key) return unauthentic(key.error());
    first_key = std::move(*key);
  }
  // Binds to whichever key exists without copying the secret; first_key is declared outside the
  // block above so that it lives through decryption.
  const crypto::Secret<32>& key = first_key ? *first_key : *keys.link_key();
  std::string associated =
      aad(device.route_id, device.peer_key_id, keys.key_id(), device.peer_identity_public_key,
          keys.identity_text(), session, types, frame.sequence);
  auto plaintext = crypto::aes256gcm_open(key, *nonce, crypto::as_bytes(associated), sealed);
  if (!plaintext) return unauthentic("Remote decryption failed");
  // A view onto the decrypted bytes, so decoding has to finish before they are wiped two lines
  // further on.
  std::string_view text(reinterpret_cast<const char*>(plaintext->data()), plaintext->size());
  auto event = RemoteEvent::decode(text);
  OPENSSL_cleanse(plaintext->data(), plaintext->size());
  // From here on signature and decryption have succeeded, so failures are reported as Refused
  // instead of Unauthentic.
  if (!event) return refused(event.error());

  if (!desktop_may_receive(event->payload)) return refused("Remote event role is forbidden");
  // The header's hashes can be read without the link key, so they must agree with the decrypted
  // event: a header hashed for "task.create" around an event of another type is refused, as is a
  // foreign device id or session.
  if (event->device_id != device.peer_key_id || session_hash(event->session_id) != session ||
      type_hash(event->payload.event_type()) != types) {
    return refused("Remote envelope binding mismatch");
  }
  // Hands back the sender's exchange key with the event, since nothing here stores the one that a
  // first frame brings.
  return OpenedEvent{std::move(*event), std::move(sender_exchange)};
}

}  // namespace tenvora_remote::protocol
