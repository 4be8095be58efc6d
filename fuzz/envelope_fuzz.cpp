// Sealed envelopes as a phone sends them: the relay delivers the frame, the desktop opens it.
// The first byte picks how the rest is used:
//   0  a relay frame text, opened as it is (what a relay or a forger can send);
//   1  an event text, sealed by the phone's side and opened (the decrypt and decode path);
//   2  a well-sealed phone event whose frame and envelope the rest of the input tampers with.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/check.hpp"
#include "support/protocol_errors.hpp"
#include "support/remote_peers.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/protocol/envelope.hpp"
#include "tenvora_remote/protocol/keys.hpp"

namespace {

using namespace tenvora_remote;
using namespace tenvora_remote::protocol;

// Made on first use and then shared, so every input is opened with the same identity.
const IdentityMaterial& desktop() {
  static const IdentityMaterial identity = fuzz::desktop_identity();
  return identity;
}

// Both records are built once and handed out as const, so no input can alter what a later one
// sees.
const PersistedDevice& phone_record(bool exchange_known) {
  static const PersistedDevice known = fuzz::paired_phone(true);
  static const PersistedDevice fresh = fuzz::paired_phone(false);
  return exchange_known ? known : fresh;
}

std::string describe(const tenvora::Result<OpenedEvent>& opened) {
  return opened ? "opened: " + opened->event.encode().value() : "failed: " + opened.error();
}

// What an opened event must satisfy, whoever made the envelope.
void check_opened(const OpenedEvent& opened, std::span<const std::uint8_t> envelope) {
  const RemoteEvent& event = opened.event;
  FUZZ_CHECK(desktop_may_receive(event.payload), event.payload.event_type());
  FUZZ_CHECK(event.device_id == fuzz::phone_texts().key_id, event.device_id);
  const Hash16 session = session_hash(event.session_id);
  const Hash16 types = type_hash(event.payload.event_type());
  // In the envelope, bytes 4 to 35 hold the sender's exchange key, 36 to 51 the session hash and
  // 52 to 67 the type hash. Each must agree with the opened event. The offsets are read without a
  // length check, so this may run only on bytes that open_event has accepted.
  FUZZ_CHECK(std::equal(session.begin(), session.end(), envelope.begin() + 36), event.session_id);
  FUZZ_CHECK(std::equal(types.begin(), types.end(), envelope.begin() + 52),
             event.payload.event_type());
  FUZZ_CHECK(opened.sender_exchange_public_key == b64_encode(envelope.subspan(4, 32)),
             opened.sender_exchange_public_key);
  auto text = event.encode();
  // Events are compared here, not texts, so the encoding may differ from the plaintext the phone
  // sealed.
  FUZZ_CHECK(text.ok() && RemoteEvent::decode(*text).value() == event, describe(opened));
}

void open_frame_text(std::string_view text, bool exchange_known) {
  auto frame = RelayFrame::decode(text);
  // Text that is no frame, or a frame of another kind, ends the run quietly: only ciphertext
  // frames reach open_event.
  if (!frame) return;
  const auto* ciphertext = std::get_if<RelayFrame::Ciphertext>(&frame->value);
  if (ciphertext == nullptr) return;
  auto opened = open_event(desktop(), phone_record(exchange_known), ciphertext->frame);
  if (!opened) {
    // Any refusal will do here, as long as its message belongs to the known set; the input is too
    // free to predict which one.
    FUZZ_CHECK(fuzz::envelope_errors().knows(opened.error()), opened.error());
    return;
  }
  check_opened(*opened, b64_decode(ciphertext->frame.ciphertext).value());
}

// Takes the first 12 bytes of the SHA-256 digest. The same input thus gives the same nonce, and a
// failing input can be replayed exactly.
std::array<std::uint8_t, 12> nonce_for(std::string_view bytes) {
  const auto digest = crypto::sha256(bytes);
  std::array<std::uint8_t, 12> nonce{};
  std::copy_n(digest.begin(), nonce.size(), nonce.begin());
  return nonce;
}

// The phone seals any text; opening it must give exactly what decoding that text gives.
void open_sealed_text(std::string_view plaintext, std::uint8_t flags, std::uint8_t sequence) {
  // Bit 0 of the flags selects the phone record, bit 1 changes the session and bit 2 the type.
  // Flags of 5 give the known record, the event's own session and a changed type.
  const bool exchange_known = flags & 1;
  auto decoded = RemoteEvent::decode(plaintext);
  // These names stand in when the text does not decode, so that it can still be sealed and the
  // decode failure is met after opening.
  std::string session = "fuzz";
  std::string type = "task.create";
  if (decoded) {
    session = decoded->session_id;
    type = std::string(decoded->payload.event_type());
  }
  // Now and then the envelope names another session or type than the event.
  if (flags & 2) session = "another-session";
  // The event may already be of this type, and then nothing mismatches. That is why the
  // expectation below compares the names themselves and not the flags.
  if (flags & 4) type = "device.online";
  // Adding one makes the sequence run from 1 to 256, so zero is never sealed.
  fuzz::PhoneSealing sealing{plaintext, session, type, sequence + 1u, nonce_for(plaintext)};
  const CiphertextFrame frame = fuzz::seal_as_phone(sealing);
  auto opened = open_event(desktop(), phone_record(exchange_known), frame);

  // A frame not shown to be the phone's is unauthentic; an authentic event this desktop does
  // not take is refused.
  std::string expected;
  auto kind = tenvora::ErrorKind::Refused;
  // The order of these branches matters, as the first that applies names the expected error. Empty
  // text also fails to decode, yet the envelope error is expected. With 148 bytes added to the
  // text, the longest one accepted is kMaxEnvelopeBytes - 148.
  if (plaintext.empty() || 148 + plaintext.size() > kMaxEnvelopeBytes) {
    expected = "invalid Remote envelope";
    kind = tenvora::ErrorKind::Unauthentic;
  } else if (!decoded) {
    // Opening must pass on the decoder's own message unchanged.
    expected = decoded.error();
  } else if (!desktop_may_receive(decoded->payload)) {
    expected = "Remote event role is forbidden";
  } else if (decoded->device_id != fuzz::phone_texts().key_id || decoded->session_id != session ||
             decoded->payload.event_type() != type) {
    expected = "Remote envelope binding mismatch";
  }
  if (!expected.empty()) {
    FUZZ_CHECK(!opened && opened.error() == expected && opened.error_kind() == kind,
               describe(opened) + " expected " + expected);
    return;
  }
  FUZZ_CHECK(opened && opened->event == *decoded, describe(opened));
  // The phone's key must be reported whichever of the two records was used.
  FUZZ_CHECK(opened->sender_exchange_public_key == fuzz::phone_texts().exchange,
             opened->sender_exchange_public_key);
}

// Valid phone events to tamper with, one per shape of payload the desktop accepts.
const std::vector<std::string>& phone_events() {
  static const std::vector<std::string> events = [] {
    const std::string head = R"({"v":1,"event_id":"evt-1","device_id":")" +
                             fuzz::phone_texts().key_id +
                             R"(","session_id":"phone-session","created_at":1765380000000,)";
    return std::vector<std::string>{
        head + R"("type":"task.create","task_id":"task-1","content":"Summarise the notes"})",
        head +
            R"("type":"approval.approved","task_id":"task-1","approval_id":"ap-1","scope":"once"})",
        head + R"("type":"question.responded","task_id":"task-1","request_id":"q-1","answer":""})",
        head +
            R"("type":"device.metadata","device_name":"Phone","platform":"ios","app_version":"1.0"})",
    };
  }();
  return events;
}

// The first byte picks the event, the lowest bit of the second picks the record, and each
// following group of four bytes is one edit. A tail shorter than four bytes is ignored: 11 bytes
// give two edits.
void open_tampered(std::span<const std::uint8_t> input) {
  if (input.size() < 2) return;
  const std::string& text = phone_events()[input[0] % phone_events().size()];
  const bool exchange_known = input[1] & 1;
  const RemoteEvent event = RemoteEvent::decode(text).value();
  const std::string type(event.payload.event_type());
  // Session and type come from the event itself, so the envelope opens if left alone. The nonce
  // depends on the two selector bytes only, so edits do not alter the starting point.
  const CiphertextFrame original = fuzz::seal_as_phone(
      {text, event.session_id, type, 7,
       nonce_for(std::string_view(reinterpret_cast<const char*>(input.data()), 2))});
  const std::vector<std::uint8_t> sealed = b64_decode(original.ciphertext).value();

  CiphertextFrame frame = original;
  std::vector<std::uint8_t> envelope = sealed;
  auto nonce = validate_b64<12>(frame.nonce).value();
  for (std::size_t at = 2; at + 4 <= input.size(); at += 4) {
    const std::uint8_t a = input[at + 1], b = input[at + 2], c = input[at + 3];
    // Two bytes form a number up to 65535: a = 1 and b = 2 give 258. Where it is used as an index,
    // the modulo brings it into range.
    const std::size_t offset = (std::size_t{a} << 8 | b);
    switch (input[at] % 8) {
      case 0:
        // An earlier cut may have emptied the envelope, and a modulo by zero must be avoided. When
        // c is 0 the byte stays as it was.
        if (!envelope.empty()) envelope[offset % envelope.size()] ^= c;
        break;
      case 1:
        // Cuts 1 to 256 bytes from the end, but never more than are left.
        envelope.resize(envelope.size() - std::min<std::size_t>(envelope.size(), a + 1u));
        break;
      case 2:
        envelope.insert(envelope.end(), std::size_t{c} + 1, b);
        break;
      case 3:
        frame.sequence += a + 1u;
        break;
      case 4:
        nonce[offset % nonce.size()] ^= c;
        break;
      case 5: {
        std::array<std::uint8_t, 16> id{};
        id.fill(a);
        frame.message_id = b64_encode(id);
        break;
      }
      case 6:
        frame.ack = offset;
        break;
      case 7:
        frame.sent_at = offset * c;
        break;
    }
  }
  // The edits worked on raw bytes. Encoding them again keeps both fields well-formed text, so a
  // refusal comes from their contents.
  frame.nonce = b64_encode(nonce);
  frame.ciphertext = b64_encode(envelope);
  auto opened = open_event(desktop(), phone_record(exchange_known), frame);
  // The end result is compared because edits can cancel out: the same flip made twice restores the
  // byte, and the envelope must then open.
  const bool bound_part_changed =
      envelope != sealed || frame.sequence != original.sequence || frame.nonce != original.nonce;
  if (!bound_part_changed) {
    // Message id, acknowledgement and sending time are not bound: changing them is harmless.
    FUZZ_CHECK(opened && opened->event == event, describe(opened));
    return;
  }
  // Any lasting change to a bound part must count as unauthentic, not merely refused, and only the
  // four messages below are allowed.
  FUZZ_CHECK(!opened && opened.error_kind() == tenvora::ErrorKind::Unauthentic, describe(opened));
  static const std::vector<std::string_view> kRefusals = {
      "invalid Remote envelope", "Remote exchange key changed",
      "Remote signature verification failed", "invalid Relay ciphertext"};
  FUZZ_CHECK(std::find(kRefusals.begin(), kRefusals.end(), opened.error()) != kRefusals.end(),
             opened.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  switch (data[0] % 3) {
    case 0:
      open_frame_text(rest, data[1] & 1);
      break;
    case 1:
      open_sealed_text(rest, data[1], data[2]);
      break;
    case 2:
      // Passing the data from byte 1 makes data[1] the event choice and data[2] the record choice,
      // so the edits begin at data[3].
      open_tampered(std::span(data + 1, size - 1));
      break;
  }
  return 0;
}
