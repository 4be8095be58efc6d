/*
 * Turns relay messages from JSON text into typed frames and back, refusing text over
 * kMaxRelayFrameBytes in both directions. Decoding parses the text, checks for version 1, looks
 * the type up in a table, demands exactly that type's keys and only then runs its reader. Encoding
 * writes just acknowledgements and ciphertext and refuses other frames as server-only. Ciphertext
 * frames meet the same field rules whether they are read, written or passed to checked_ciphertext,
 * which also returns the decoded bytes.
 */
#include "tenvora_remote/protocol/relay_frame.hpp"

#include <array>
#include <span>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/protocol/wire.hpp"

namespace tenvora_remote::protocol {
namespace {

namespace json = boost::json;
using tenvora::fail;

// Each list is the complete key set of one frame type. exact() compares against it, so a field
// added to a reader must be added here too, or the frame is refused.
constexpr std::array<std::string_view, 8> kCiphertextKeys = {
    "v", "type", "message_id", "sequence", "ack", "sent_at", "nonce", "ciphertext"};
constexpr std::array<std::string_view, 3> kAckKeys = {"v", "type", "ack"};
constexpr std::array<std::string_view, 3> kAcceptedKeys = {"v", "type", "sequence"};
constexpr std::array<std::string_view, 5> kPresenceKeys = {"v", "type", "role", "state", "at"};
constexpr std::array<std::string_view, 3> kErrorKeys = {"v", "type", "code"};

// Accepts 1 to 64 lowercase letters, digits and underscores: "rate_limit" passes, "Rate-limit"
// fails at its first character.
bool valid_error_code(std::string_view code) {
  if (code.empty() || code.size() > 64) return false;
  for (char c : code) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Built in place: copying a finished variant trips a false "maybe uninitialized" warning in
// sanitizer builds of GCC 12.
template <typename Variant, typename... Args>
tenvora::Result<RelayFrame> frame_of(Args&&... args) {
  RelayFrame frame;
  frame.value.emplace<Variant>(Variant{std::forward<Args>(args)...});
  return tenvora::Result<RelayFrame>(std::move(frame));
}

tenvora::Result<RelayFrame> decode_error(const json::object& o) {
  auto code = string(o, "code");
  if (!code) return std::move(code).take_error();
  // The frame needs its own string, since the parsed document behind o is destroyed when decode
  // returns.
  std::string copy(*code);
  if (!valid_error_code(copy)) return fail("invalid Relay error code");
  return frame_of<RelayFrame::Error>(std::move(copy));
}

tenvora::Result<RelayFrame> decode_accepted(const json::object& o) {
  auto sequence = number(o, "sequence");
  if (!sequence) return std::move(sequence).take_error();
  // Zero is refused here as check_frame_fields refuses it for a ciphertext sequence; decode_ack
  // makes no such test.
  if (*sequence == 0) return fail("invalid Relay accepted sequence");
  return frame_of<RelayFrame::Accepted>(*sequence);
}

tenvora::Result<RelayFrame> decode_presence(const json::object& o) {
  auto role = string(o, "role");
  if (!role) return std::move(role).take_error();
  if (*role != "mobile" && *role != "desktop") return fail("invalid Relay presence role");
  auto state = string(o, "state");
  if (!state) return std::move(state).take_error();
  bool online = false;
  // A state other than these two exact words is an error, so an unknown word is not taken for
  // offline.
  if (*state == "online") {
    online = true;
  } else if (*state != "offline") {
    return fail("invalid Relay presence state");
  }
  auto at = number(o, "at");
  if (!at) return std::move(at).take_error();
  return frame_of<RelayFrame::Presence>(std::string(*role), online, *at);
}

tenvora::Result<RelayFrame> decode_ack(const json::object& o) {
  auto ack = number(o, "ack");
  if (!ack) return std::move(ack).take_error();
  return frame_of<RelayFrame::Ack>(*ack);
}

tenvora::Result<RelayFrame> decode_ciphertext(const json::object& o) {
  CiphertextFrame f;
  auto message_id = string(o, "message_id");
  if (!message_id) return std::move(message_id).take_error();
  f.message_id = *message_id;
  for (auto [key, field] : {std::pair{"sequence", &f.sequence}, std::pair{"ack", &f.ack},
                            std::pair{"sent_at", &f.sent_at}}) {
    auto n = number(o, key);
    if (!n) return std::move(n).take_error();
    *field = *n;
  }
  for (auto [key, field] : {std::pair{"nonce", &f.nonce}, std::pair{"ciphertext", &f.ciphertext}}) {
    auto s = string(o, key);
    if (!s) return std::move(s).take_error();
    *field = *s;
  }
  // The values are judged once all six are stored, so a decoded frame satisfies the same rules
  // that encode applies before writing.
  if (auto ok = validate_ciphertext_frame(f); !ok) return std::move(ok).take_error();
  return frame_of<RelayFrame::Ciphertext>(std::move(f));
}

struct FrameType {
  std::string_view type;
  std::span<const std::string_view> keys;
  tenvora::Result<RelayFrame> (*read)(const json::object&);
};

const std::array<FrameType, 5> kFrameTypes = {{
    {"relay.ciphertext", kCiphertextKeys, decode_ciphertext},
    {"relay.ack", kAckKeys, decode_ack},
    {"relay.presence", kPresenceKeys, decode_presence},
    {"relay.accepted", kAcceptedKeys, decode_accepted},
    {"relay.error", kErrorKeys, decode_error},
}};

tenvora::Result<std::string> bounded(std::string text) {
  // The limit covers the finished text, field names included. A ciphertext whose decoded size is
  // allowed can still fail here, because base64 turns 3 bytes into 4 characters.
  if (text.size() > kMaxRelayFrameBytes) return fail("Relay frame is too large");
  return text;
}

}  // namespace

namespace {

tenvora::Result<void> check_frame_fields(const CiphertextFrame& frame) {
  if (!validate_b64<16>(frame.message_id)) return fail("invalid Relay message ID");
  // Only sequence is tested for zero; ack and sent_at just have to pass wire_integer. The three
  // share one message, so the error does not tell which field failed.
  if (frame.sequence == 0 || !wire_integer(frame.sequence) || !wire_integer(frame.ack) ||
      !wire_integer(frame.sent_at)) {
    return fail("invalid Relay sequence");
  }
  if (!validate_b64<12>(frame.nonce)) return fail("invalid Relay nonce");
  return {};
}

bool sealed_size_fits(std::size_t bytes) {
  return bytes >= 16 && bytes <= kMaxRelayFrameBytes;
}

}  // namespace

tenvora::Result<void> validate_ciphertext_frame(const CiphertextFrame& frame) {
  if (auto ok = check_frame_fields(frame); !ok) return ok;
  // Only the decoded size is needed here, so no bytes are kept; checked_ciphertext does the full
  // decode for callers that want them.
  auto sealed = b64_decoded_size(frame.ciphertext);
  if (!sealed || !sealed_size_fits(*sealed)) return fail("invalid Relay ciphertext");
  return {};
}

tenvora::Result<Bytes> checked_ciphertext(const CiphertextFrame& frame) {
  if (auto ok = check_frame_fields(frame); !ok) return std::move(ok).take_error();
  auto sealed = b64_decode(frame.ciphertext);
  if (!sealed || !sealed_size_fits(sealed->size())) return fail("invalid Relay ciphertext");
  return std::move(*sealed);
}

// Equal counts plus the presence of each expected key rule out extra keys, because the lists hold
// no duplicates. An acknowledgement with a fourth key has size 4 against 3 and fails before any
// lookup.
tenvora::Result<void> exact(const json::object& object, std::span<const std::string_view> keys) {
  if (object.size() != keys.size()) return fail("unexpected Relay frame fields");
  for (std::string_view key : keys) {
    if (!object.contains(key)) return fail("unexpected Relay frame fields");
  }
  return {};
}

tenvora::Result<RelayFrame> RelayFrame::decode(std::string_view text) {
  // Measured before parsing, so oversized text costs no JSON work; exactly kMaxRelayFrameBytes
  // still passes.
  if (text.size() > kMaxRelayFrameBytes) return fail("Relay frame is too large");
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return fail("invalid Relay frame");
  const json::object& o = parsed->get_object();
  auto v = o.find("v");
  // The comparison is between optionals: a value that as_unsigned turns into nothing is unequal to
  // 1 and fails like a missing version.
  if (v == o.end() || as_unsigned(v->value()) != std::optional<std::uint64_t>(1)) {
    return fail("invalid Relay frame version");
  }
  auto type = string(o, "type");
  if (!type) return std::move(type).take_error();
  for (const FrameType& candidate : kFrameTypes) {
    if (candidate.type != *type) continue;
    // Runs before the reader, so a stray or missing key is reported as unexpected fields whatever
    // the values are.
    if (auto ok = exact(o, candidate.keys); !ok) return std::move(ok).take_error();
    return candidate.read(o);
  }
  return fail("unsupported Relay frame");
}

tenvora::Result<std::string> RelayFrame::encode(const RelayFrame& frame) {
  if (const auto* ack = std::get_if<Ack>(&frame.value)) {
    if (!wire_integer(ack->ack)) return fail("invalid Relay ACK");
    return bounded(CompactObject{}
                       .integer("v", 1)
                       .text("type", "relay.ack")
                       .integer("ack", ack->ack)
                       .finish());
  }
  const auto* ciphertext = std::get_if<Ciphertext>(&frame.value);
  if (ciphertext == nullptr) return fail("server-only Relay frame");
  const CiphertextFrame& f = ciphertext->frame;
  if (auto ok = validate_ciphertext_frame(f); !ok) return std::move(ok).take_error();
  // These eight keys must stay the same set as kCiphertextKeys, or decode would refuse what encode
  // writes.
  return bounded(CompactObject{}
                     .integer("v", 1)
                     .text("type", "relay.ciphertext")
                     .text("message_id", f.message_id)
                     .integer("sequence", f.sequence)
                     .integer("ack", f.ack)
                     .integer("sent_at", f.sent_at)
                     .text("nonce", f.nonce)
                     .text("ciphertext", f.ciphertext)
                     .finish());
}

}  // namespace tenvora_remote::protocol
