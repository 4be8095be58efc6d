/*
 * Builds the signed headers for a relay request and implements the small header set that holds
 * them. signed_auth_headers checks the route and capability, joins the request's details into one
 * text, signs it and stores six headers through insert. Names are kept in lower case, which both
 * insert and find rely on.
 */
#include "tenvora_remote/protocol/auth_headers.hpp"

#include <algorithm>
#include <cctype>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/clock.hpp"
#include "tenvora_remote/protocol/labels.hpp"
#include "tenvora_remote/protocol/wire.hpp"

namespace tenvora_remote::protocol {
namespace {

// Takes an unsigned char because std::isalnum is undefined for negative values. Colons, spaces and
// line breaks are not in the set, so a name cannot run into its value.
bool token_char(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_value_byte(unsigned char c) {
  // Tab and everything from space upwards except DEL. CR and LF are refused, since they would end
  // the header early; bytes 128 to 255 pass.
  return c == 9 || (c >= 32 && c != 127);
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// Matches without regard to case by lowering the argument. The view points into the stored entry,
// so a later insert may leave it dangling.
std::optional<std::string_view> HeaderSet::find(std::string_view name) const {
  std::string key = lower(name);
  for (const auto& [n, v] : entries_) {
    if (n == key) return std::string_view(v);
  }
  return std::nullopt;
}

// Name and value are both checked before the set is touched, so a failure leaves it unchanged. An
// empty name is refused; an empty value is accepted.
tenvora::Result<void> insert(HeaderSet& set, std::string_view name, std::string_view value) {
  const bool name_ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return token_char(static_cast<unsigned char>(c));
  });
  const bool value_ok = std::all_of(value.begin(), value.end(), [](char c) {
    return valid_value_byte(static_cast<unsigned char>(c));
  });
  if (!name_ok || !value_ok) return tenvora::fail("invalid Remote auth header");
  std::string key = lower(name);
  // An existing name is overwritten in place: inserting "x-tenvora-role" after "X-Tenvora-Role"
  // leaves one entry with the newer value.
  for (auto& entry : set.entries_) {
    if (entry.first == key) {
      entry.second.assign(value);
      return {};
    }
  }
  set.entries_.emplace_back(std::move(key), std::string(value));
  return {};
}

// The order of parts is fixed by the signature, so the verifier must join them identically. The
// body enters only as its SHA-256 in 43 base64url characters, and an empty body still contributes
// a hash.
std::string relay_auth_text(std::string_view method, std::string_view path,
                            std::string_view route_id, std::string_view role,
                            std::string_view timestamp, std::string_view nonce,
                            std::span<const std::uint8_t> body) {
  return join({RELAY_AUTH_LABEL, method, path, route_id, role, timestamp, nonce,
               b64_encode(crypto::sha256(body))});
}

tenvora::Result<HeaderSet> signed_auth_headers(std::string_view method, std::string_view path,
                                               std::string_view route_id, std::string_view role,
                                               std::span<const std::uint8_t> body,
                                               std::string_view capability,
                                               const SigningKey& signing_key) {
  if (!validate_b64<32>(route_id)) return tenvora::fail("invalid Remote route");
  if (!validate_b64<32>(capability)) return tenvora::fail("invalid Remote capability");
  // Timestamp and nonce are produced once and used both in the signed text and in the headers;
  // producing either again would make the signature fail to match.
  const std::string timestamp = std::to_string(now_millis());
  const std::string nonce = random_b64();
  const std::string text = relay_auth_text(method, path, route_id, role, timestamp, nonce, body);
  const std::string signature = b64_encode(signing_key.sign(crypto::as_bytes(text)));

  HeaderSet headers;
  const std::string bearer = "Bearer " + std::string(capability);
  const std::pair<std::string_view, std::string_view> entries[] = {
      {"authorization", bearer},  {"X-Tenvora-Route-Id", route_id},
      {"X-Tenvora-Role", role},   {"X-Tenvora-Timestamp", timestamp},
      {"X-Tenvora-Nonce", nonce}, {"X-Tenvora-Signature", signature}};
  for (auto [name, value] : entries) {
    // A role with a forbidden byte is caught here, and the caller gets the error instead of a
    // partial set.
    if (auto ok = insert(headers, name, value); !ok) return std::move(ok).take_error();
  }
  return headers;
}

}  // namespace tenvora_remote::protocol
