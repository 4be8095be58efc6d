#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "tenvora/result.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/persisted_device.hpp"
#include "tenvora_remote_artifact/artifact_format.hpp"
#include "tenvora_remote_artifact/publish.hpp"

namespace artifact_test {

using Bytes = std::vector<std::uint8_t>;

// The phone of a route, holding its own exchange secret.
struct Phone {
  tenvora_remote::crypto::Secret<32> exchange_secret;
  std::string exchange_public;  // base64url
  std::string identity_public;  // base64url
};
Phone phone(std::uint8_t seed_byte);

// A paired device of the fixed desktop identity whose phone exchange key is known.
tenvora_remote::PersistedDevice device_for(const Phone& phone, const std::string& route_id);

// Bytes that differ from position to position and from seed to seed.
Bytes pattern(std::size_t size, std::uint8_t seed = 1);
std::string sha256_b64(std::span<const std::uint8_t> bytes);

// A complete context for `plaintext`.
tenvora_remote::artifact::ArtifactContext context_for(std::span<const std::uint8_t> plaintext,
                                                      const std::string& route_id);

// The file key as the phone derives it, from its own secret and the desktop's public keys.
tenvora_remote::crypto::Secret<32> phone_file_key(
    const tenvora_remote::artifact::ArtifactContext& context,
    const tenvora_remote::IdentityMaterial& desktop, const Phone& phone);

// Opens a TVA1 file as the phone: every header field, the file length, each chunk and nothing
// after the last. The plaintext, or the first failure.
tenvora::Result<Bytes> open_as_phone(std::span<const std::uint8_t> file,
                                     const tenvora_remote::artifact::ArtifactContext& context,
                                     const tenvora_remote::IdentityMaterial& desktop,
                                     const Phone& phone);

Bytes read_file(const std::filesystem::path& path);

// The payloads of a publication whose announcements were all queued, so every offer stands.
std::vector<tenvora_remote::protocol::ArtifactCreated> announced(
    std::vector<tenvora_remote::artifact::PublishedArtifact> published);

// Points TMPDIR at a private folder for the life of the object, so a test can see every
// temporary file the code under test leaves behind.
class PrivateTmp {
 public:
  PrivateTmp();
  ~PrivateTmp();
  std::vector<std::string> names() const { return remote_test::names_in(dir_.path()); }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  remote_test::TempDir dir_;
  std::string previous_;
  bool had_previous_ = false;
};

}  // namespace artifact_test
