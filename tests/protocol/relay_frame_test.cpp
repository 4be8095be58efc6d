/*
 * Checks the JSON text form of relay frames in both directions: which texts decode refuses and
 * with which message, what encode writes, and where the size limits lie. Tables pair an input with
 * the exact error expected, so both the wording and the order of the checks are pinned. The
 * struct-based ciphertext cases start from valid_frame and change what a row needs. Each changed
 * frame goes through validate_ciphertext_frame and either encode or checked_ciphertext, which must
 * report the same error.
 */
#include <gtest/gtest.h>

#include "tenvora_remote/protocol/relay_frame.hpp"
#include "test_support.hpp"

namespace protocol_test {
namespace {

// Twenty-two base64url characters hold 132 bits, four more than 16 bytes need, and those four must
// be zero. Q is 010000 and fits; the B that ends the id in a refused case below is 000001 and does
// not.
const std::string kMessageId = std::string(21, 'A') + "Q";
// Sixteen characters decode to exactly 12 bytes with no spare bits, so the last letter is free to
// be anything in the alphabet.
const std::string kNonce = std::string(16, 'B');
// Sixteen bytes is the shortest ciphertext accepted; the tables below show 15 refused.
const std::string kCiphertext = b64_encode(std::vector<std::uint8_t>(16, 9));

// Sequence 3 and ack 2 differ, so swapping the two fields would show in the round trip.
CiphertextFrame valid_frame() {
  return {kMessageId, 3, 2, kCreatedAt, kNonce, kCiphertext};
}

// The sequence and sent_at arrive as text and are pasted in without quotes, so a case can write a
// number that is out of range. The ack is fixed at 0.
std::string ciphertext_text(const std::string& message_id, const std::string& sequence,
                            const std::string& sent_at, const std::string& nonce,
                            const std::string& ciphertext) {
  return R"({"v":1,"type":"relay.ciphertext","message_id":")" + message_id + R"(","sequence":)" +
         sequence + R"(,"ack":0,"sent_at":)" + sent_at + R"(,"nonce":")" + nonce +
         R"(","ciphertext":")" + ciphertext + "\"}";
}

// Folds success into the word "ok" so that one table can hold accepted and refused texts alike.
std::string decode_error(const std::string& text) {
  auto r = RelayFrame::decode(text);
  return r ? "ok" : r.error();
}

// A text with several faults must report the earliest check: JSON object, version, type present,
// type known, exact field set, then the values. For example, a bogus type without v reports the
// version, and a missing ack reports the field set rather than the ack.
TEST(ProtocolRelayFrameDecode, ChecksReportInOrder) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Several rows sit on either side of a limit: an error code of 64 characters passes and 65
  // fails, and sequence 1 passes where 0 fails. The nonce ending in == has the right length of 16,
  // so it is the padding that gets it refused.
  const Case cases[] = {
      {"[1]", "invalid Relay frame"},
      {"{\"v\":1", "invalid Relay frame"},
      {R"({"type":"bogus"})", "invalid Relay frame version"},
      {R"({"v":2,"type":"relay.ack","ack":0})", "invalid Relay frame version"},
      {R"({"v":1.0,"type":"relay.ack","ack":0})", "invalid Relay frame version"},
      {R"({"v":"1","type":"relay.ack","ack":0})", "invalid Relay frame version"},
      {R"({"v":1})", "invalid type"},
      {R"({"v":1,"type":"Relay.Ack","ack":0})", "unsupported Relay frame"},
      {R"({"v":1,"type":"relay.ack","ack":0,"x":1})", "unexpected Relay frame fields"},
      {R"({"v":1,"type":"relay.ack"})", "unexpected Relay frame fields"},
      {R"({"v":1,"type":"relay.ack","ack":-1})", "invalid ack"},
      {R"({"v":1,"type":"relay.ack","ack":1.5})", "invalid ack"},
      {R"({"v":1,"type":"relay.ack","ack":0})", "ok"},
      {R"({"v":1,"type":"relay.accepted","sequence":0})", "invalid Relay accepted sequence"},
      {R"({"v":1,"type":"relay.accepted","sequence":1})", "ok"},
      {R"({"v":1,"type":"relay.presence","role":"Mobile","state":"online","at":0})",
       "invalid Relay presence role"},
      {R"({"v":1,"type":"relay.presence","role":"mobile","state":"away","at":0})",
       "invalid Relay presence state"},
      {R"({"v":1,"type":"relay.presence","role":"desktop","state":"offline","at":0})", "ok"},
      {R"({"v":1,"type":"relay.error","code":"sequence_gap"})", "ok"},
      {R"({"v":1,"type":"relay.error","code":"Sequence_gap"})", "invalid Relay error code"},
      {R"({"v":1,"type":"relay.error","code":"a-b"})", "invalid Relay error code"},
      {R"({"v":1,"type":"relay.error","code":""})", "invalid Relay error code"},
      {R"({"v":1,"type":"relay.error","code":")" + std::string(65, 'a') + "\"}",
       "invalid Relay error code"},
      {R"({"v":1,"type":"relay.error","code":")" + std::string(64, 'a') + "\"}", "ok"},
      {R"({"v":1,"type":"relay.error","code":5})", "invalid code"},
      {ciphertext_text(kMessageId, "1", "0", kNonce, kCiphertext), "ok"},
      {ciphertext_text(std::string(21, 'A') + "B", "1", "0", kNonce, kCiphertext),
       "invalid Relay message ID"},
      {ciphertext_text(kMessageId, "0", "0", kNonce, kCiphertext), "invalid Relay sequence"},
      {ciphertext_text(kMessageId, "1", "9007199254740992", kNonce, kCiphertext),
       "invalid sent_at"},
      {ciphertext_text(kMessageId, "1", "0", std::string(14, 'B') + "==", kCiphertext),
       "invalid Relay nonce"},
      {ciphertext_text(kMessageId, "1", "0", kNonce, b64_encode(std::vector<std::uint8_t>(15, 1))),
       "invalid Relay ciphertext"},
      {ciphertext_text("bad", "1", "0", "bad", kCiphertext), "invalid Relay message ID"},
  };
  // The text is printed on a mismatch because the rows have no names.
  for (const Case& c : cases) EXPECT_EQ(decode_error(c.text), c.expected) << c.text;
}

TEST(ProtocolRelayFrameDecode, SizeIsCheckedBeforeParsing) {
  // Whitespace pads a valid frame to exactly the limit; one more byte of anything fails first.
  std::string frame = R"({"v":1,"type":"relay.ack","ack":0})";
  // The frame is 34 bytes long, so the padding is the limit less 34. Trailing whitespace is legal
  // JSON, which keeps the text decodable.
  std::string at_limit = frame + std::string(kMaxRelayFrameBytes - frame.size(), ' ');
  EXPECT_EQ(decode_error(at_limit), "ok");
  // One more space would still parse, so only the size check can refuse this text.
  EXPECT_EQ(decode_error(at_limit + " "), "Relay frame is too large");
  // A run of open brackets is not valid JSON; parsing first would have given "invalid Relay frame"
  // instead.
  EXPECT_EQ(decode_error(std::string(kMaxRelayFrameBytes + 1, '[')), "Relay frame is too large");
}

TEST(ProtocolRelayFrameDecode, ReadsEveryVariant) {
  // The keys come in the reverse of the usual order, which decode must accept because JSON objects
  // are unordered.
  auto presence = RelayFrame::decode(
      R"({"at":5,"state":"online","role":"mobile","type":"relay.presence","v":1})");
  ASSERT_TRUE(presence);
  // The position of Presence in the variant is pinned here; reordering the alternatives breaks
  // this line.
  EXPECT_EQ(presence->value.index(), 2u);
  EXPECT_EQ(std::get<RelayFrame::Presence>(presence->value),
            (RelayFrame::Presence{"mobile", true, 5}));
  auto error = RelayFrame::decode(R"({"v":1,"type":"relay.error","code":"sequence_gap"})");
  // std::get throws if the variant holds another alternative, so this also checks which type was
  // decoded.
  EXPECT_EQ(std::get<RelayFrame::Error>(error->value).code, "sequence_gap");
}

TEST(ProtocolRelayFrameEncode, AckIsCompactAndBounded) {
  EXPECT_EQ(*RelayFrame::encode(RelayFrame{RelayFrame::Ack{0}}),
            R"({"v":1,"type":"relay.ack","ack":0})");
  // The limit is exclusive: an ack equal to kWireIntegerLimit is already refused.
  EXPECT_EQ(RelayFrame::encode(RelayFrame{RelayFrame::Ack{kWireIntegerLimit}}).error(),
            "invalid Relay ACK");
  // These frames carry ordinary values, so the refusal comes from their type alone: encode does
  // not write what only the server sends.
  for (RelayFrame server :
       {RelayFrame{RelayFrame::Presence{"mobile", true, 1}}, RelayFrame{RelayFrame::Accepted{1}},
        RelayFrame{RelayFrame::Error{"x"}}}) {
    EXPECT_EQ(RelayFrame::encode(server).error(), "server-only Relay frame");
  }
}

TEST(ProtocolRelayFrameEncode, CiphertextRoundTripsInKeyOrder) {
  CiphertextFrame f = valid_frame();
  auto text = RelayFrame::encode(RelayFrame{RelayFrame::Ciphertext{f}});
  ASSERT_TRUE(text);
  // The whole text is compared, which fixes the key order and the absence of spaces. The sent_at
  // written here is the value of kCreatedAt and must change with it.
  EXPECT_EQ(*text, R"({"v":1,"type":"relay.ciphertext","message_id":")" + kMessageId +
                       R"(","sequence":3,"ack":2,"sent_at":1765380000000,"nonce":")" + kNonce +
                       R"(","ciphertext":")" + kCiphertext + "\"}");
  auto back = RelayFrame::decode(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<RelayFrame::Ciphertext>(back->value).frame, f);
}

// An ack or sent_at out of range is reported here under the sequence message, unlike decode, which
// names sent_at itself.
TEST(ProtocolRelayFrameEncode, ValidatesLikeDecodeAndBoundsTheText) {
  struct Case {
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(CiphertextFrame&);
    const char* expected;
  };
  const Case cases[] = {
      {[](CiphertextFrame& f) { f.message_id += "=="; }, "invalid Relay message ID"},
      {[](CiphertextFrame& f) { f.sequence = 0; }, "invalid Relay sequence"},
      {[](CiphertextFrame& f) { f.ack = kWireIntegerLimit; }, "invalid Relay sequence"},
      {[](CiphertextFrame& f) { f.sent_at = kWireIntegerLimit; }, "invalid Relay sequence"},
      {[](CiphertextFrame& f) { f.nonce = std::string(15, 'B'); }, "invalid Relay nonce"},
      {[](CiphertextFrame& f) { f.ciphertext = "not base64!"; }, "invalid Relay ciphertext"},
      // Message id and nonce both bad: the message id is reported.
      {[](CiphertextFrame& f) { f.message_id = "x", f.nonce = "y"; }, "invalid Relay message ID"},
  };
  for (const Case& c : cases) {
    CiphertextFrame f = valid_frame();
    c.change(f);
    // Both calls must give the same message, so a caller learns the same thing whether it
    // validates first or goes straight to encode.
    EXPECT_EQ(validate_ciphertext_frame(f).error(), c.expected);
    EXPECT_EQ(RelayFrame::encode(RelayFrame{RelayFrame::Ciphertext{f}}).error(), c.expected);
  }
  CiphertextFrame largest = valid_frame();
  // The ciphertext limit counts decoded bytes, while the frame limit counts text. Base64 turns 3
  // bytes into 4 characters, so a ciphertext at its own limit is valid yet makes a frame that is
  // too long to encode.
  largest.ciphertext = b64_encode(std::vector<std::uint8_t>(kMaxRelayFrameBytes, 1));
  EXPECT_TRUE(validate_ciphertext_frame(largest).ok());
  EXPECT_EQ(RelayFrame::encode(RelayFrame{RelayFrame::Ciphertext{largest}}).error(),
            "Relay frame is too large");
  // One decoded byte more and validation itself refuses the ciphertext.
  largest.ciphertext = b64_encode(std::vector<std::uint8_t>(kMaxRelayFrameBytes + 1, 1));
  EXPECT_EQ(validate_ciphertext_frame(largest).error(), "invalid Relay ciphertext");
}

TEST(ProtocolRelayFrameEncode, CheckedCiphertextRefusesWhatValidationRefusesAndDecodesTheRest) {
  // One hundred bytes encode to 134 characters, well inside both limits, so a row that damages a
  // single character fails for that character and not for length.
  const std::vector<std::uint8_t> sealed(100, 7);
  struct Case {
    void (*change)(CiphertextFrame&);
    const char* expected;  // null: the frame passes
  };
  const Case cases[] = {
      {[](CiphertextFrame&) {}, nullptr},
      {[](CiphertextFrame& f) { f.message_id += "=="; }, "invalid Relay message ID"},
      {[](CiphertextFrame& f) { f.sequence = 0; }, "invalid Relay sequence"},
      {[](CiphertextFrame& f) { f.sent_at = kWireIntegerLimit; }, "invalid Relay sequence"},
      {[](CiphertextFrame& f) { f.nonce = std::string(15, 'B'); }, "invalid Relay nonce"},
      {[](CiphertextFrame& f) { f.ciphertext = "not base64!"; }, "invalid Relay ciphertext"},
      {[](CiphertextFrame& f) { f.ciphertext.back() = '+'; }, "invalid Relay ciphertext"},
      {[](CiphertextFrame& f) { f.ciphertext.front() = '='; }, "invalid Relay ciphertext"},
      {[](CiphertextFrame& f) { f.ciphertext = b64_encode(std::vector<std::uint8_t>(15, 7)); },
       "invalid Relay ciphertext"},
      {[](CiphertextFrame& f) { f.ciphertext = b64_encode(std::vector<std::uint8_t>(16, 7)); },
       nullptr},
      {[](CiphertextFrame& f) {
         // The upper limit is inclusive: exactly kMaxRelayFrameBytes decoded bytes still pass.
         f.ciphertext = b64_encode(std::vector<std::uint8_t>(kMaxRelayFrameBytes, 7));
       },
       nullptr},
      {[](CiphertextFrame& f) {
         f.ciphertext = b64_encode(std::vector<std::uint8_t>(kMaxRelayFrameBytes + 1, 7));
       },
       "invalid Relay ciphertext"},
  };
  for (const Case& c : cases) {
    CiphertextFrame f = valid_frame();
    // Set before the row's change, because some rows edit single characters of this text and
    // others replace it.
    f.ciphertext = b64_encode(sealed);
    c.change(f);
    // checked_ciphertext validates and decodes in one call; its verdict must match plain
    // validation for each row.
    auto checked = checked_ciphertext(f);
    auto validated = validate_ciphertext_frame(f);
    if (c.expected == nullptr) {
      // ASSERT leaves the whole test, so the dereference below is reached only with a value.
      ASSERT_TRUE(checked) << checked.error();
      EXPECT_TRUE(validated.ok());
      EXPECT_EQ(*checked, b64_decode(f.ciphertext));
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.expected);
      EXPECT_EQ(validated.error(), c.expected);
    }
  }
}

}  // namespace
}  // namespace protocol_test
