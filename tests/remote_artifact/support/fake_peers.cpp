/*
 * Plays the two servers an artifact passes between: the agent server that lists and serves files,
 * and the relay that grants and receives uploads. Each http() returns a seam that routes requests
 * to the object's private answer method, which reads the public fields at that moment, so a test
 * can change files or queue faults between requests. On the relay a grant must come first, because
 * its token is the key by which the later upload finds the size, hash and ids it is checked
 * against.
 */
#include "support/fake_peers.hpp"

#include <boost/json.hpp>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/auth_headers.hpp"
#include "tenvora_sidecar_client/bounded_read.hpp"

namespace artifact_test {

namespace sc = tenvora_sidecar_client;
namespace json = boost::json;
using tenvora_remote::b64_encode;

namespace {

// Undoes form encoding, so "notes%2Fmy+file.txt" becomes "notes/my file.txt". A percent sign with
// fewer than two characters after it is copied as it stands.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string as_text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string FakeAgent::list_of(const std::map<std::string, AgentFile>& files) {
  json::array list;
  for (const auto& [path, file] : files) {
    // The name is what follows the last slash: "notes/a.txt" is listed as "a.txt", and a path
    // without a slash is its own name.
    const auto slash = path.rfind('/');
    list.push_back(
        json::object{{"path", path},
                     {"name", slash == std::string::npos ? path : path.substr(slash + 1)},
                     {"kind", "text"},
                     {"size", file.bytes.size()},
                     {"modified_at", file.modified_at}});
  }
  return json::serialize(json::object{{"artifacts", list}});
}

std::shared_ptr<FakeSeam> FakeAgent::http() {
  // The handler captures this, so the agent must outlive every use of the seam.
  return std::make_shared<FakeSeam>([this](const SeenRequest& seen) { return answer(seen); });
}

std::unique_ptr<fw::net::SeamResponse> FakeAgent::answer(const SeenRequest& seen) {
  const std::string& url = seen.request.url;
  const auto query = url.find("?path=");
  // A URL without a path query asks for the list; any other asks for one file, whose encoded path
  // starts 6 characters on, after "?path=".
  if (query == std::string::npos) {
    if (list_unreachable) return nullptr;
    return reply(list_status, list_body.value_or(list_of(files)));
  }
  const auto it = files.find(form_decode(std::string_view(url).substr(query + 6)));
  if (it == files.end()) return reply(404, R"({"ok":false})");
  const AgentFile& file = it->second;
  if (file.unreachable) return nullptr;
  std::string body = as_text(file.bytes);
  // Only the body is shortened. Content-Length below still comes from the full file, so a 10-byte
  // file with short_at 4 declares 10 bytes and delivers 4.
  if (file.short_at != std::string::npos) body.resize(file.short_at);
  if (file.cut_at != std::string::npos) body.resize(file.cut_at);
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < body.size(); at += 65'536)
    pieces.push_back(body.substr(at, 65'536));
  auto response = std::make_unique<ScriptedResponse>(file.status, std::move(pieces));
  response->add_header("Content-Type", file.content_type);
  if (!file.no_content_length) {
    const std::string length = file.content_length.value_or(std::to_string(file.bytes.size()));
    response->add_header("Content-Length", length);
    // An override that does not parse as a length still goes out as the header, but no length is
    // declared on the response.
    if (auto n = sc::parse_content_length(length)) response->declare_length(*n);
  }
  // This is what separates cut_at from short_at: the pieces are followed by a read failure instead
  // of a clean end.
  if (file.cut_at != std::string::npos) response->fail_after_pieces();
  return response;
}

std::shared_ptr<FakeSeam> FakeRelay::http() {
  return std::make_shared<FakeSeam>([this](const SeenRequest& seen) { return answer(seen); });
}

std::unique_ptr<fw::net::SeamResponse> FakeRelay::refuse(unsigned status, std::string why) {
  // The reason is kept as well as sent, so a test can tell which check failed even when the client
  // reports only a general error.
  refusals.push_back(why);
  return reply(status, R"({"error":{"code":")" + why + R"("}})");
}

std::unique_ptr<fw::net::SeamResponse> FakeRelay::answer(const SeenRequest& seen) {
  const std::string& url = seen.request.url;
  if (seen.request.method == "POST" && url.ends_with("/v1/artifacts/grants")) return grant(seen);
  if (seen.request.method == "PUT" && url.ends_with("/v1/artifacts")) return upload(seen);
  return refuse(404, "not_found");
}

// Checks run in a fixed order: signature, capability, role, then body. A request with several
// defects is therefore refused for the earliest one, and a refused request uses up no queued
// fault.
std::unique_ptr<fw::net::SeamResponse> FakeRelay::grant(const SeenRequest& seen) {
  const auto header = [&](std::string_view name) { return seen.header(name).value_or(""); };
  // The signature must cover exactly this method, path, route, role and body.
  const std::string text = tenvora_remote::protocol::relay_auth_text(
      "POST", "/v1/artifacts/grants", header("x-tenvora-route-id"), header("x-tenvora-role"),
      header("x-tenvora-timestamp"), header("x-tenvora-nonce"),
      tenvora_remote::crypto::as_bytes(seen.request.body));
  const auto sig = tenvora_remote::b64_decode(header("x-tenvora-signature"));
  const auto key = tenvora_remote::validate_b64<32>(desktop_identity_public_);
  tenvora_remote::crypto::Signature sig64{};
  // The length is checked before the copy below, because sig64 has room for exactly 64 bytes.
  if (!sig || sig->size() != 64 || !key) return refuse(401, "invalid_signature");
  std::copy(sig->begin(), sig->end(), sig64.begin());
  if (!tenvora_remote::crypto::ed25519_verify(*key, tenvora_remote::crypto::as_bytes(text), sig64))
    return refuse(401, "invalid_signature");
  if (header("authorization") != "Bearer " + capability_) return refuse(401, "unknown_capability");
  if (header("x-tenvora-role") != "desktop") return refuse(403, "role_forbidden");

  const json::object body = json::parse(seen.request.body).as_object();
  // Exactly the five keys read below are expected, so a request carrying a sixth is refused.
  if (body.size() != 5) return refuse(400, "invalid_request");
  Grant g;
  g.route_id = std::string(body.at("route_id").as_string());
  // The signed header and the body must name the same route.
  if (g.route_id != header("x-tenvora-route-id")) return refuse(400, "invalid_request");
  g.artifact_id = std::string(body.at("artifact_id").as_string());
  g.hash = std::string(body.at("ciphertext_sha256").as_string());
  g.size = body.at("ciphertext_size").to_number<std::uint64_t>();
  g.expires_at = body.at("expires_at").to_number<std::uint64_t>();
  const std::uint64_t now = clock();
  // The upload window ends 300,000 after now or at the artifact's expiry, whichever is sooner.
  // With now at 1,000,000, an expiry of 2,000,000 gives 1,300,000, and an expiry of 1,100,000
  // gives 1,100,000.
  g.upload_expires_at = std::min(now + 300'000, g.expires_at);
  // The seed follows the number of stored grants, so the first token uses seed 1. A grant lost to
  // Unreachable is not stored, and the next one reuses its seed.
  g.token = b64_encode(pattern(32, static_cast<std::uint8_t>(grants_.size() + 1)));

  json::object out{{"artifact_id", g.artifact_id},
                   {"upload_token", g.token},
                   {"upload_expires_at", g.upload_expires_at},
                   {"expires_at", g.expires_at},
                   {"ciphertext_sha256", g.hash},
                   {"ciphertext_size", g.size}};
  unsigned status = 201;
  std::optional<std::string> raw;
  if (!grant_faults.empty()) {
    const RelayFault fault = grant_faults.front();
    grant_faults.pop_front();
    switch (fault) {
      case RelayFault::Unreachable:
        return nullptr;
      case RelayFault::Status200:
        status = 200;
        break;
      case RelayFault::ExtraKey:
        out["unexpected"] = true;
        break;
      case RelayFault::WindowTooLong:
        out["upload_expires_at"] = now + 330'001;
        break;
      case RelayFault::WindowClosed:
        out["upload_expires_at"] = now;
        break;
      case RelayFault::WindowPastExpiry:
        out["upload_expires_at"] = g.expires_at + 1;
        break;
      case RelayFault::OtherArtifactId:
        out["artifact_id"] = "AAAAAAAAAAAAAAAAAAAAAA";
        break;
      case RelayFault::OtherHash:
        out["ciphertext_sha256"] = b64_encode(pattern(32, 99));
        break;
      case RelayFault::OtherSize:
        out["ciphertext_size"] = g.size + 1;
        break;
      case RelayFault::OtherExpiry:
        out["expires_at"] = g.expires_at - 1;
        break;
      case RelayFault::ShortToken:
        out["upload_token"] = b64_encode(pattern(31));
        break;
      case RelayFault::PaddedToken:
        out["upload_token"] = g.token + "=";
        break;
      case RelayFault::TooLarge:
        // Trailing spaces keep the reply valid JSON, so its size is the only thing wrong with it.
        raw = json::serialize(out) + std::string(16'385, ' ');
        break;
      case RelayFault::NotJson:
        raw = "not json";
        break;
      // This fault concerns the upload reply; here it is used up and the grant is answered
      // normally.
      case RelayFault::StoredCapitalised:
        break;
    }
  }
  // The unaltered grant is stored even when the reply was changed: faults affect what the desktop
  // reads, not what the relay will later accept.
  grants_[g.token] = g;
  return reply(status, raw.value_or(json::serialize(out)));
}

std::unique_ptr<fw::net::SeamResponse> FakeRelay::upload(const SeenRequest& seen) {
  const auto header = [&](std::string_view name) { return seen.header(name).value_or(""); };
  const std::string auth = header("authorization");
  if (!auth.starts_with("Artifact ")) return refuse(401, "missing_auth");
  // The token starts after the 9 characters of "Artifact ".
  const auto it = grants_.find(auth.substr(9));
  if (it == grants_.end()) return refuse(401, "invalid_upload_token");
  Grant& g = it->second;
  // Use is checked before expiry, so a spent token answers 409 even after its window has closed.
  if (g.used) return refuse(409, "token_used");
  // The window excludes its end: an upload at exactly upload_expires_at is too late.
  if (clock() >= g.upload_expires_at) return refuse(410, "upload_expired");
  if (header("x-tenvora-route-id") != g.route_id ||
      header("x-tenvora-artifact-id") != g.artifact_id)
    return refuse(403, "grant_mismatch");
  // Both the declared length and the bytes actually read from the body file must equal the granted
  // size.
  if (header("content-length") != std::to_string(g.size) || seen.file_body.size() != g.size)
    return refuse(400, "size_mismatch");
  if (sha256_b64(seen.file_body) != g.hash) return refuse(400, "hash_mismatch");
  // The token is spent before any fault is applied, so a retry with it after a lost or malformed
  // reply is refused as token_used.
  g.used = true;

  json::object out{{"status", "stored"}, {"artifact_id", g.artifact_id}};
  unsigned status = 201;
  std::optional<std::string> raw;
  if (!upload_faults.empty()) {
    const RelayFault fault = upload_faults.front();
    upload_faults.pop_front();
    switch (fault) {
      case RelayFault::Unreachable:
        return nullptr;
      case RelayFault::Status200:
        status = 200;
        break;
      case RelayFault::ExtraKey:
        out["unexpected"] = true;
        break;
      case RelayFault::OtherArtifactId:
        out["artifact_id"] = "AAAAAAAAAAAAAAAAAAAAAA";
        break;
      case RelayFault::StoredCapitalised:
        out["status"] = "Stored";
        break;
      case RelayFault::TooLarge:
        raw = json::serialize(out) + std::string(16'385, ' ');
        break;
      case RelayFault::NotJson:
        raw = "not json";
        break;
      // The remaining faults alter only grants. Here the reply stays a normal 201, yet the return
      // below still skips storing.
      default:
        break;
    }
    // A faulted reply stores nothing, as the relay would leave no artifact behind.
    return reply(status, raw.value_or(json::serialize(out)));
  }
  stored[g.artifact_id] = Stored{g.route_id, seen.file_body};
  return reply(status, json::serialize(out));
}

}  // namespace artifact_test
