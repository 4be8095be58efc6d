// Test-suite harness: one JSON request per stdin line, one JSON answer per stdout line, so the
// independent phone implementation can open files sealed by the desktop's writer.
//   {"op":"encrypt","identity_seed":..,"exchange_secret":..,"device":{route_id,
//    peer_identity_public_key,peer_exchange_public_key?},"context":{...},"plaintext":"<file>",
//    "out":"<file>","nonce_prefix":"<b64 of 8 bytes>"?} -> {size, ciphertext_sha256} | {error}
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <boost/json.hpp>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote_artifact/encrypted_artifact.hpp"
#include "tenvora_remote_artifact/testing/fixed_nonce.hpp"

namespace json = boost::json;
using namespace tenvora_remote;
using namespace tenvora_remote::artifact;

namespace {

// A missing key and a value that is not a string both give an empty string: key32 rejects it,
// while the device and context fields pass it on to the sealing code.
std::string text(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// The value must be base64url of exactly 32 bytes. Anything else throws, and main turns the
// exception into a harness_failure answer.
std::array<std::uint8_t, 32> key32(const json::object& o, std::string_view key) {
  auto bytes = validate_b64<32>(text(o, key));
  if (!bytes) throw std::runtime_error("bad key " + std::string(key));
  return *bytes;
}

// A refusal by the sealing code is returned under "error", where a test can expect it. What is
// thrown on the way, such as for a missing device or context, is left to main and comes back as
// "harness_failure".
json::object encrypt(const json::object& r) {
  const IdentityMaterial identity(key32(r, "identity_seed"), key32(r, "exchange_secret"));
  const auto& d = r.at("device").as_object();
  PersistedDevice device;
  device.route_id = text(d, "route_id");
  device.peer_identity_public_key = text(d, "peer_identity_public_key");
  // Set only when the key is present, so a request can also describe a device whose exchange key
  // is not established yet.
  if (d.contains("peer_exchange_public_key"))
    device.peer_exchange_public_key = text(d, "peer_exchange_public_key");
  const auto& c = r.at("context").as_object();
  const ArtifactContext context{text(c, "route_id"),
                                text(c, "artifact_id"),
                                text(c, "session_id"),
                                text(c, "task_id"),
                                text(c, "file_name"),
                                text(c, "media_type"),
                                text(c, "plaintext_sha256"),
                                c.at("plaintext_size").to_number<std::uint64_t>(),
                                c.at("expires_at").to_number<std::uint64_t>()};
  std::ifstream in(text(r, "plaintext"), std::ios::binary);
  const std::vector<std::uint8_t> plaintext(std::istreambuf_iterator<char>(in), {});
  // Called on the spot, so that one result is initialised from either writer: the ordinary one, or
  // the test one that takes the request's nonce prefix.
  auto encrypted = [&]() -> tenvora::Result<EncryptedArtifact> {
    if (!r.contains("nonce_prefix")) return encrypt_artifact(identity, device, context, plaintext);
    auto prefix_bytes = b64_decode(text(r, "nonce_prefix"));
    // The length has to be checked before the copy below, which would run past the end of the
    // fixed-size prefix if given more bytes.
    if (!prefix_bytes || prefix_bytes->size() != kNoncePrefixSize)
      throw std::runtime_error("bad nonce prefix");
    NoncePrefix prefix{};
    std::copy(prefix_bytes->begin(), prefix_bytes->end(), prefix.begin());
    return test_only::encrypt_artifact_with_nonce_prefix(identity, device, context, plaintext,
                                                         prefix);
  }();
  if (!encrypted) return {{"error", encrypted.error()}};
  // Copied while the result is still in scope, since it owns the sealed file. A failed copy throws
  // instead of reporting a size for a file that is not there.
  std::filesystem::copy_file(encrypted->file.path(), text(r, "out"),
                             std::filesystem::copy_options::overwrite_existing);
  return {{"size", encrypted->size}, {"ciphertext_sha256", encrypted->ciphertext_sha256}};
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    json::object answer;
    // Caught inside the loop, so a malformed request costs one answer and the process goes on to
    // the next line.
    try {
      const auto request = json::parse(line).as_object();
      if (text(request, "op") == "encrypt") {
        answer = encrypt(request);
      } else {
        answer = {{"harness_failure", "unknown op"}};
      }
    } catch (const std::exception& e) {
      answer = {{"harness_failure", e.what()}};
    }
    // std::endl flushes, so a caller that waits for this answer before sending its next request is
    // not left hanging.
    std::cout << json::serialize(answer) << std::endl;
  }
}
