/*
 * Checks how events are sealed into signed, encrypted envelopes and opened again, by running the
 * desktop's seal_event and open_event against a simulated phone. Traffic goes both ways:
 * phone_seal makes what open_event reads, and phone_open reads what seal_event makes. The failure
 * tests compare exact error texts, because the text tells which check stopped a frame and so fixes
 * the order of the checks. On opening, a changed exchange key is reported before the signature,
 * and the event inside is judged after decryption. open_error repeats an opening with cached keys
 * and expects the same outcome.
 */
#include <gtest/gtest.h>

#include <functional>

#include "phone_side.hpp"
#include "tenvora_remote/protocol/envelope.hpp"
#include "tenvora_remote/protocol/labels.hpp"
#include "tenvora_remote/protocol/wire.hpp"
#include "test_support.hpp"

namespace protocol_test {
namespace {

// Well-formed JSON with the right fields, so it gets through decoding and fails on the space in
// task_id. Its device_id "d" is not the phone's key id either, yet the task_id error is the one
// expected, which shows validation being reported ahead of the binding check.
constexpr const char* kInvalidEvent =
    R"({"v":1,"type":"task.cancel","event_id":"e","device_id":"d","session_id":"s","created_at":1,"task_id":"a b"})";

// An event from the phone has to carry the phone's own key id as device_id, or open_event reports
// a binding mismatch.
RemoteEvent phone_event(const TestPhone& phone, EventPayload payload = TaskCreate{"task-9", "Go"}) {
  return event_with(phone.key_id, std::move(payload), "phone-session");
}

// Opened both ways: keys set up for this call, and route keys kept across the calls of a test
// (as the route worker keeps them), which must give the same verdict.
std::string open_error(const PersistedDevice& device, const CiphertextFrame& frame) {
  // Being static, the cache outlives the call and is shared by the tests of one process. Records
  // with a different stored exchange key pass through it, so keys_for must not answer with keys
  // that no longer fit the record, or the two verdicts below would differ.
  static RouteKeyCache cache;
  auto r = open_event(make_desktop(), device, frame);
  auto cached = open_event(*cache.keys_for(make_desktop(), device), device, frame);
  const std::string verdict = r ? "ok" : r.error();
  // ASSERT macros need a void function, so a difference is recorded here and the verdict of the
  // uncached opening is still returned to the caller.
  EXPECT_EQ(cached ? "ok" : cached.error(), verdict);
  if (!r && !cached) {
    // Equal texts could still carry different kinds, so the kinds are compared too, but just when
    // both openings failed and there is an error to ask.
    EXPECT_EQ(cached.error_kind(), r.error_kind()) << verdict;
  }
  return verdict;
}

// Flips the lowest bit of one envelope byte. An offset past the end is clamped to the last byte,
// so SIZE_MAX hits the end of the tag whatever the event's length. The offsets used below follow
// this layout: magic 0-3, exchange key 4-35, session hash 36-51, type hash 52-67, signature
// 68-131, then the sealed event with its 16-byte tag.
void flip_envelope_byte(CiphertextFrame& frame, std::size_t offset) {
  auto bytes = *b64_decode(frame.ciphertext);
  bytes[offset < bytes.size() ? offset : bytes.size() - 1] ^= 0x01;
  frame.ciphertext = b64_encode(bytes);
}

TEST(ProtocolEnvelope, PhoneEnvelopeOpensToTheSameEvent) {
  TestPhone phone = make_phone();
  RemoteEvent event = phone_event(phone);
  // Opening has to work both with a stored exchange key to compare against and with none, where
  // the key comes from the envelope itself.
  for (bool exchange_known : {true, false}) {
    auto opened = open_event(make_desktop(), device_for(phone, exchange_known),
                             phone_seal(phone, make_desktop(), 5, event));
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->event, event);
    EXPECT_EQ(opened->sender_exchange_public_key, phone.exchange_text);
    // 32 bytes are 256 bits, which take 43 base64 characters when no padding is written.
    EXPECT_EQ(opened->sender_exchange_public_key.size(), 43u);
  }
}

TEST(ProtocolEnvelope, DesktopFramesOpenOnThePhoneSide) {
  TestPhone phone = make_phone();
  RemoteEvent event = event_with(key_id(make_desktop().identity_public()),
                                 TaskFailed{"task-1", "task_cancelled", "The task was cancelled."});
  // The two numbers are the sequence, 4, and the ack, 2, in that order.
  auto frame = seal_event(make_desktop(), device_for(phone), 4, 2, event);
  ASSERT_TRUE(frame.ok()) << frame.error();
  auto opened = phone_open(phone, make_desktop(), *frame);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(*opened, event);
  frame->sequence = 5;  // the sequence is signed
  EXPECT_FALSE(phone_open(phone, make_desktop(), *frame).ok());
}

// Each row changes one part of a fresh frame. Message id, ack and sent time may change without
// harm to the opening, since the signature does not cover them; the sequence, the nonce and the
// envelope's contents may not.
TEST(ProtocolEnvelope, TamperingTable) {
  TestPhone phone = make_phone();
  const PersistedDevice stored = device_for(phone, true);
  const PersistedDevice unknown = device_for(phone, false);
  struct Case {
    const char* name;
    const PersistedDevice* device;
    std::function<void(CiphertextFrame&)> change;
    std::string expected;
  };
  // 12 bytes encode to 16 characters without padding, so this is a well-formed nonce: it passes
  // the frame check and is caught by the signature, unlike the padded one further down.
  const std::string other_nonce = b64_encode(std::vector<std::uint8_t>(12, 0x5a));
  // The same flip at byte 10 gives two errors. With no stored key there is nothing to compare, so
  // the signature over the exchange key catches it; with a stored key the comparison comes first
  // and reports a changed key.
  const Case cases[] = {
      {"message id", &stored, [](CiphertextFrame& f) { f.message_id = random_b64(); }, "ok"},
      {"ack", &stored, [](CiphertextFrame& f) { f.ack = 99; }, "ok"},
      {"sent at", &stored, [](CiphertextFrame& f) { f.sent_at = 1; }, "ok"},
      {"sequence", &stored, [](CiphertextFrame& f) { f.sequence += 1; },
       "Remote signature verification failed"},
      {"nonce", &stored, [&](CiphertextFrame& f) { f.nonce = other_nonce; },
       "Remote signature verification failed"},
      {"session hash", &stored, [](CiphertextFrame& f) { flip_envelope_byte(f, 40); },
       "Remote signature verification failed"},
      {"type hash", &stored, [](CiphertextFrame& f) { flip_envelope_byte(f, 60); },
       "Remote signature verification failed"},
      {"signature", &stored, [](CiphertextFrame& f) { flip_envelope_byte(f, 100); },
       "Remote signature verification failed"},
      {"ciphertext", &stored, [](CiphertextFrame& f) { flip_envelope_byte(f, 140); },
       "Remote signature verification failed"},
      {"tag", &stored, [](CiphertextFrame& f) { flip_envelope_byte(f, SIZE_MAX); },
       "Remote signature verification failed"},
      {"exchange key, none stored", &unknown, [](CiphertextFrame& f) { flip_envelope_byte(f, 10); },
       "Remote signature verification failed"},
      {"exchange key, one stored", &stored, [](CiphertextFrame& f) { flip_envelope_byte(f, 10); },
       "Remote exchange key changed"},
      {"magic", &stored, [](CiphertextFrame& f) { flip_envelope_byte(f, 0); },
       "invalid Remote envelope"},
      {"frame nonce padding", &stored, [](CiphertextFrame& f) { f.nonce += "=="; },
       "invalid Relay nonce"},
      {"frame sequence zero", &stored, [](CiphertextFrame& f) { f.sequence = 0; },
       "invalid Relay sequence"},
  };
  for (const Case& c : cases) {
    // A new frame for every row, because the change is made in place and would otherwise carry
    // over into the next row.
    CiphertextFrame frame = phone_seal(phone, make_desktop(), 5, phone_event(phone));
    c.change(frame);
    EXPECT_EQ(open_error(*c.device, frame), c.expected) << c.name;
    // Nothing here shows the frame came from the phone, so none of it may ever be counted.
    if (c.expected != "ok") {
      EXPECT_EQ(open_event(make_desktop(), *c.device, frame).error_kind(),
                tenvora::ErrorKind::Unauthentic)
          << c.name;
    }
  }
}

TEST(ProtocolEnvelope, ExchangeKeyChangeIsReportedBeforeTheSignature) {
  TestPhone phone = make_phone();
  PersistedDevice device = device_for(phone, true);
  // The key of another phone is well formed, so it counts as a changed key and not as an invalid
  // one.
  device.peer_exchange_public_key = make_phone(30).exchange_text;
  CiphertextFrame frame = phone_seal(phone, make_desktop(), 1, phone_event(phone));
  flip_envelope_byte(frame, 100);  // a broken signature as well
  EXPECT_EQ(open_error(device, frame), "Remote exchange key changed");
}

// These frames are signed by the phone over whatever the knobs produce, so the signature holds and
// the fault shows up later, in decryption or in the event itself.
TEST(ProtocolEnvelope, BindingsAfterDecryption) {
  TestPhone phone = make_phone();
  const PersistedDevice device = device_for(phone);
  RemoteEvent event = phone_event(phone);
  // Sealed and signed by the paired phone, but the event names another phone's key id as its
  // device.
  RemoteEvent foreign = event_with(make_phone(30).key_id, TaskCreate{"t", "x"}, "phone-session");
  struct Case {
    const char* name;
    RemoteEvent event;
    PhoneSeal knobs;
    std::string expected;
  };
  // In the session and type rows the envelope's hash is made from a different text than the event
  // inside carries. The associated data row makes the two sides authenticate different text, so
  // decryption itself fails. The message.delta row is sound in every other way but is a type the
  // phone may not send.
  const Case cases[] = {
      {"other device", foreign, {}, "Remote envelope binding mismatch"},
      {"other session", event, knob([](PhoneSeal& k) { k.session_for_hash = "another"; }),
       "Remote envelope binding mismatch"},
      {"other type", event, knob([](PhoneSeal& k) { k.type_for_hash = "task.cancel"; }),
       "Remote envelope binding mismatch"},
      {"wrong associated data", event, knob([](PhoneSeal& k) { k.aad_sender_key_id = "someone"; }),
       "Remote decryption failed"},
      {"desktop-only type",
       phone_event(phone, MessageDelta{"t", "s", "d"}),
       {},
       "Remote event role is forbidden"},
      {"not an event", event, knob([](PhoneSeal& k) { k.plaintext = "{}"; }),
       "unsupported Remote event version"},
      {"invalid event", event, knob([](PhoneSeal& k) { k.plaintext = kInvalidEvent; }),
       "invalid Remote task_id"},
  };
  for (const Case& c : cases) {
    const CiphertextFrame frame = phone_seal(phone, make_desktop(), 3, c.event, c.knobs);
    EXPECT_EQ(open_error(device, frame), c.expected) << c.name;
    // Past the signature and the decryption the event is the phone's own: a refusal, not noise.
    const auto kind = c.expected == "Remote decryption failed" ? tenvora::ErrorKind::Unauthentic
                                                               : tenvora::ErrorKind::Refused;
    EXPECT_EQ(open_event(make_desktop(), device, frame).error_kind(), kind) << c.name;
  }
}

TEST(ProtocolEnvelope, EnvelopeSizeLimits) {
  TestPhone phone = make_phone();
  const PersistedDevice device = device_for(phone);
  RemoteEvent event = phone_event(phone);
  // 148 bytes: header and tag with an empty event; 261,121 bytes: one over the limit. Both are
  // refused before the signature is looked at.
  EXPECT_EQ(open_error(device, phone_seal(phone, make_desktop(), 1, event,
                                          knob([](PhoneSeal& k) { k.sealed_size = 16; }))),
            "invalid Remote envelope");
  EXPECT_EQ(open_error(device, phone_seal(phone, make_desktop(), 1, event, knob([](PhoneSeal& k) {
                                            // The header takes 132 bytes, so this sealed size
                                            // gives 132 + 261,120 - 131 = 261,121.
                                            k.sealed_size = kMaxEnvelopeBytes - 131;
                                          }))),
            "invalid Remote envelope");
  // 261,120 bytes passes the size check and then fails on its content.
  EXPECT_EQ(open_error(device, phone_seal(phone, make_desktop(), 1, event, knob([](PhoneSeal& k) {
                                            // One byte less: 132 + 261,120 - 132 = 261,120,
                                            // exactly the limit.
                                            k.sealed_size = kMaxEnvelopeBytes - 132;
                                          }))),
            "Remote decryption failed");
}

TEST(ProtocolEnvelope, InvalidStoredPeerIdentity) {
  TestPhone phone = make_phone();
  PersistedDevice device = device_for(phone);
  CiphertextFrame frame = phone_seal(phone, make_desktop(), 1, phone_event(phone));
  std::array<std::uint8_t, 32> off_curve{};  // y = 2 has no point
  off_curve[0] = 2;
  // The first text fails for its padding. The second is proper base64 of 32 bytes and fails
  // because those bytes are not a curve point, so checking the text's form alone would not be
  // enough.
  for (std::string bad : {phone.identity_text + "=", b64_encode(off_curve)}) {
    device.peer_identity_public_key = bad;
    EXPECT_EQ(open_error(device, frame), "invalid peer identity") << bad;
  }
}

TEST(ProtocolEnvelope, LowOrderExchangeKeyFailsWhereTheSecretIsDerived) {
  // A signed envelope whose exchange key has low order would give an all-zero shared secret,
  // and with it a link key fixed by public values alone.
  IdentityMaterial desktop = make_desktop();
  TestPhone phone = make_phone();
  const crypto::Key32 order8 =
      hex_array<32>("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
  crypto::Key32 zero{};
  for (const crypto::Key32& point : {order8, zero}) {
    const std::string text = b64_encode(point);
    // The knob puts the point into the envelope as the phone's exchange key and signs it, so the
    // frame cannot be refused for its signature.
    CiphertextFrame frame = phone_seal(phone, desktop, 2, phone_event(phone),
                                       knob([&](PhoneSeal& k) { k.exchange_key = point; }));
    PersistedDevice stored = device_for(phone);
    // The stored text has to equal the key in the envelope. Otherwise the opening would stop at
    // "Remote exchange key changed" and never reach the derivation.
    stored.peer_exchange_public_key = text;
    EXPECT_EQ(open_error(device_for(phone, false), frame), "invalid peer exchange key") << text;
    EXPECT_EQ(open_error(stored, frame), "invalid peer exchange key") << text;
    // Sealing derives the secret from the stored key as well, so it must refuse the same points.
    auto sealed = seal_event(desktop, stored, 1, 0,
                             event_with(key_id(desktop.identity_public()), TaskCompleted{"t"}));
    EXPECT_EQ(sealed ? "ok" : sealed.error(), "invalid peer exchange key") << text;
  }
}

TEST(ProtocolEnvelope, SealChecksInOrder) {
  IdentityMaterial desktop = make_desktop();
  TestPhone phone = make_phone();
  const std::string me = key_id(desktop.identity_public());
  const RemoteEvent ok = event_with(me, TaskCompleted{"task-1"});
  struct Case {
    std::uint64_t sequence, ack;
    RemoteEvent event;
    bool exchange_known;
    std::string expected;
  };
  // The limit itself is refused for both numbers, and limit - 1 passes. Zero is refused as a
  // sequence but allowed as an ack. The two "not valid" rows differ in the exchange key alone:
  // when it is missing, that is reported ahead of the bad task_id.
  const Case cases[] = {
      {0, 0, ok, true, "invalid Remote sequence"},
      {kWireIntegerLimit, 0, ok, true, "invalid Remote sequence"},
      {1, kWireIntegerLimit, ok, true, "invalid Remote sequence"},
      {kWireIntegerLimit - 1, kWireIntegerLimit - 1, ok, true, "ok"},
      {1, 0, event_with(me, TaskCreate{"t", "x"}), true, "Remote event role is forbidden"},
      {1, 0, event_with(me, DeviceMetadata{"Mac", "macos", "1.0"}, "device"), true, "ok"},
      {1, 0, event_with(phone.key_id, TaskCompleted{"t"}), true, "Remote event sender mismatch"},
      {1, 0, event_with(me, TaskCompleted{"not valid"}), false,
       "peer exchange key is not established"},
      {1, 0, event_with(me, TaskCompleted{"not valid"}), true, "invalid Remote task_id"},
  };
  for (const Case& c : cases) {
    auto frame =
        seal_event(desktop, device_for(phone, c.exchange_known), c.sequence, c.ack, c.event);
    EXPECT_EQ(frame ? "ok" : frame.error(), c.expected)
        << c.sequence << " " << c.event.payload.event_type();
  }
  PersistedDevice broken = device_for(phone);
  broken.peer_exchange_public_key = phone.exchange_text + "=";
  // Key and task_id are both bad here; the key error wins, so the stored key is examined before
  // the event is validated.
  EXPECT_EQ(seal_event(desktop, broken, 1, 0, event_with(me, TaskCompleted{"bad id"})).error(),
            "invalid peer exchange key");
}

TEST(ProtocolEnvelope, SealedFrameLayoutAndFreshness) {
  IdentityMaterial desktop = make_desktop();
  TestPhone phone = make_phone();
  RemoteEvent event =
      event_with(key_id(desktop.identity_public()), MessageDelta{"task-1", "stream-1", "partial"});
  const PersistedDevice device = device_for(phone);
  // Both calls get identical input, so whatever differs between the frames was drawn anew by
  // seal_event. A repeated nonce under the same link key would break the encryption.
  auto a = seal_event(desktop, device, 7, 4, event);
  auto b = seal_event(desktop, device, 7, 4, event);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->nonce, b->nonce);
  EXPECT_NE(a->message_id, b->message_id);
  EXPECT_NE(a->ciphertext, b->ciphertext);
  EXPECT_EQ(a->sequence, 7u);
  EXPECT_EQ(a->ack, 4u);
  EXPECT_NEAR(static_cast<double>(a->sent_at), static_cast<double>(now_millis()), 60000.0);
  EXPECT_TRUE(validate_ciphertext_frame(*a).ok());

  auto envelope = *b64_decode(a->ciphertext);
  const std::string plaintext = *event.encode();
  // 148 is the 132-byte header plus the 16-byte tag; the encrypted text is as long as the
  // plaintext.
  ASSERT_EQ(envelope.size(), 148 + plaintext.size());
  EXPECT_TRUE(std::equal(ENVELOPE_MAGIC.begin(), ENVELOPE_MAGIC.end(), envelope.begin()));
  auto exchange = desktop.exchange_public();
  // Each part starts where the one before ends: 4 bytes of magic, 4 + 32 = 36, 36 + 16 = 52, 52 +
  // 16 = 68, and 68 + 64 = 132 for the sealed bytes.
  EXPECT_TRUE(std::equal(exchange.begin(), exchange.end(), envelope.begin() + 4));
  auto session = session_hash("session-1");
  auto types = type_hash("message.delta");
  EXPECT_TRUE(std::equal(session.begin(), session.end(), envelope.begin() + 36));
  EXPECT_TRUE(std::equal(types.begin(), types.end(), envelope.begin() + 52));
  crypto::Signature signature{};
  std::copy_n(envelope.begin() + 68, 64, signature.begin());
  std::span<const std::uint8_t> sealed(envelope.data() + 132, envelope.size() - 132);
  // Rebuilt from the frame's visible parts, with the sender's identity before the receiver's. A
  // change in the order or in the fields of the signed text makes the check below fail, as it
  // would for a phone already in use.
  std::string signed_text =
      signature_input(route_id(), b64_encode(desktop.identity_public()), phone.identity_text, 7,
                      a->nonce, b64_encode(exchange), session, types, sealed);
  EXPECT_TRUE(
      crypto::ed25519_verify(desktop.identity_public(), crypto::as_bytes(signed_text), signature));
}

TEST(ProtocolEnvelope, JoinedTextsHaveTheirLineCounts) {
  Hash16 h{};
  // Nine parts, the label, five texts, two hashes and the number, are joined by eight newlines
  // with none at the end.
  std::string a = aad("r", "s", "t", "u", "v", h, h, 12);
  EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 8);
  EXPECT_TRUE(a.starts_with(std::string(AAD_LABEL) + "\nr\ns\nt\nu\nv\n"));
  EXPECT_TRUE(a.ends_with("\n12"));
  // Ten parts make nine newlines. The last part is the sealed event.
  std::string s = signature_input("r", "s", "t", 9, "n", "x", h, h, {});
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 9);
  EXPECT_TRUE(s.starts_with(std::string(ENVELOPE_SIGNATURE_LABEL) + "\nr\ns\nt\n9\nn\nx\n"));
  EXPECT_TRUE(s.ends_with("\n"));  // the sealed event is empty here
}

}  // namespace
}  // namespace protocol_test
