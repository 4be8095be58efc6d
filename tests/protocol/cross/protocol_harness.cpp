// Test-suite harness: one JSON request per stdin line, one JSON answer per stdout line, so the
// independent phone implementation can check the desktop's protocol code in both directions.
#include <iostream>
#include <string>

#include <boost/json.hpp>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/auth_headers.hpp"
#include "tenvora_remote/protocol/envelope.hpp"
#include "tenvora_remote/protocol/keys.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"

namespace json = boost::json;
using namespace tenvora_remote;
using namespace tenvora_remote::protocol;

namespace {

// A missing key and a value that is not a string both read as empty text, so the protocol code
// called with it decides whether that is an error.
std::string text(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Accepts only canonical base64url of exactly 32 bytes. The exception passes through the operation
// up to main, which reports it as a harness failure.
std::array<std::uint8_t, 32> key32(const json::object& o, std::string_view key) {
  auto bytes = validate_b64<32>(text(o, key));
  if (!bytes) throw std::runtime_error("bad key " + std::string(key));
  return *bytes;
}

IdentityMaterial identity_of(const json::object& o) {
  return IdentityMaterial(key32(o, "identity_seed"), key32(o, "exchange_secret"));
}

// The strings are copied unchecked, so a malformed peer key reaches seal_event or open_event as it
// was sent.
PersistedDevice device_of(const json::object& o) {
  PersistedDevice d;
  d.route_id = text(o, "route_id");
  d.peer_identity_public_key = text(o, "peer_identity_public_key");
  d.peer_key_id = text(o, "peer_key_id");
  // The field is set only when the request holds a string, which keeps an absent exchange key
  // apart from an empty one.
  if (auto* v = o.if_contains("peer_exchange_public_key"); v && v->is_string()) {
    d.peer_exchange_public_key = std::string(v->get_string());
  }
  return d;
}

// Carries refusals returned by the protocol code; exceptions are answered under "harness_failure"
// instead, so the caller can tell the two apart.
json::object error_of(const std::string& message) {
  return {{"error", message}};
}

// Answers every derived value at once, so a mismatch can be placed at the first step that differs.
// The identity in the request plays the desktop: its own public keys fill the desktop places of
// link_key, and the peer's come from the request.
json::object derive(const json::object& r) {
  IdentityMaterial identity = identity_of(r);
  json::object out;
  out["identity_public"] = b64_encode(identity.identity_public());
  out["exchange_public"] = b64_encode(identity.exchange_public());
  out["key_id"] = key_id(identity.identity_public());
  out["session_hash"] = b64_encode(session_hash(text(r, "session_id")));
  out["type_hash"] = b64_encode(type_hash(text(r, "type")));
  auto key = link_key(identity, text(r, "route_id"), text(r, "peer_exchange"),
                      b64_encode(identity.identity_public()), text(r, "mobile_identity"),
                      b64_encode(identity.exchange_public()));
  // A failed derivation puts its error text in this same field, and the other values are still
  // answered.
  out["link_key"] = key ? json::value(b64_encode(key->bytes())) : json::value(key.error());
  return out;
}

// The event goes from JSON text to RemoteEvent, is sealed for the device, and leaves as an encoded
// ciphertext frame. The first step to fail ends the path with its own error.
json::object seal(const json::object& r) {
  auto event = RemoteEvent::decode(text(r, "event"));
  if (!event) return error_of(event.error());
  // at() throws when a member is missing, and to_number throws on a negative or fractional number,
  // so such requests end as harness failures.
  auto frame = seal_event(identity_of(r), device_of(r.at("device").as_object()),
                          r.at("sequence").to_number<std::uint64_t>(),
                          r.at("ack").to_number<std::uint64_t>(), *event);
  if (!frame) return error_of(frame.error());
  auto encoded = RelayFrame::encode(RelayFrame{RelayFrame::Ciphertext{*frame}});
  if (!encoded) return error_of(encoded.error());
  return {{"frame", *encoded}};
}

// The reverse of seal: frame text to ciphertext to event, which is encoded again so that the
// caller can compare JSON with JSON.
json::object open(const json::object& r) {
  auto decoded = RelayFrame::decode(text(r, "frame"));
  if (!decoded) return error_of(decoded.error());
  // A frame can decode well and still hold another alternative; get_if then gives null.
  auto* ciphertext = std::get_if<RelayFrame::Ciphertext>(&decoded->value);
  if (ciphertext == nullptr) return error_of("not a ciphertext frame");
  auto opened =
      open_event(identity_of(r), device_of(r.at("device").as_object()), ciphertext->frame);
  if (!opened) return error_of(opened.error());
  auto encoded = opened->event.encode();
  if (!encoded) return error_of(encoded.error());
  return {{"event", *encoded}, {"sender_exchange", opened->sender_exchange_public_key}};
}

// Decodes and encodes without any key, showing the form this side gives an event.
json::object reencode(const json::object& r) {
  auto event = RemoteEvent::decode(text(r, "event"));
  if (!event) return error_of(event.error());
  auto encoded = event->encode();
  if (!encoded) return error_of(encoded.error());
  return {{"event", *encoded}};
}

json::object decode_frame(const json::object& r) {
  auto decoded = RelayFrame::decode(text(r, "frame"));
  if (!decoded) return error_of(decoded.error());
  if (auto* c = std::get_if<RelayFrame::Ciphertext>(&decoded->value)) {
    auto encoded = RelayFrame::encode(*decoded);
    // The sequence is read from the decoded frame, not from the re-encoded text. If encoding
    // fails, its error stands in "frame".
    return {{"frame", encoded ? *encoded : encoded.error()}, {"sequence", c->frame.sequence}};
  }
  // The index is the alternative's position in the variant, so reordering the alternatives changes
  // this answer.
  return {{"variant", decoded->value.index()}};
}

json::object sign_headers(const json::object& r) {
  IdentityMaterial identity = identity_of(r);
  // The body travels as base64url so that any bytes fit in a JSON string; a request without one
  // signs an empty body.
  auto body = b64_decode(text(r, "body")).value_or(Bytes{});
  auto headers =
      signed_auth_headers(text(r, "method"), text(r, "path"), text(r, "route_id"), text(r, "role"),
                          body, text(r, "capability"), identity.signing_key());
  if (!headers) return error_of(headers.error());
  json::array entries;
  // Pairs in an array keep the headers in the order they were produced.
  for (const auto& [name, value] : headers->entries()) entries.push_back({name, value});
  return {{"headers", entries}};
}

// A request without "op" compares as empty text and falls through to the error at the end.
json::object handle(const json::object& r) {
  const std::string op = text(r, "op");
  if (op == "derive") return derive(r);
  if (op == "seal") return seal(r);
  if (op == "open") return open(r);
  if (op == "reencode") return reencode(r);
  if (op == "decode_frame") return decode_frame(r);
  if (op == "sign_headers") return sign_headers(r);
  return error_of("unknown op " + op);
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    // Blank lines get no answer, so a caller pairing answers with requests must not count them.
    if (line.empty()) continue;
    json::object answer;
    try {
      // Text that is not JSON, or JSON that is not an object, throws here and costs only this one
      // line; the loop goes on.
      answer = handle(json::parse(line).as_object());
    } catch (const std::exception& e) {
      answer = {{"harness_failure", e.what()}};
    }
    // serialize escapes line breaks inside strings, which keeps each answer on one line. The flush
    // lets a caller wait for an answer before it sends the next request.
    std::cout << json::serialize(answer) << '\n' << std::flush;
  }
  return 0;
}
